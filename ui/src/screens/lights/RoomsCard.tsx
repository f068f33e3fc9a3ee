import Brightness from './Brightness';
import Switch from './Switch';
import { lightCountText, roomLightCount } from './rules';
import { lightsScreenStore } from './store';

export default function RoomsCard() {
  const rooms = lightsScreenStore.use((s) => s.rooms);
  const lights = lightsScreenStore.use((s) => s.lights);
  const { toggleRoom, moveRoom } = lightsScreenStore.useApi().getState();
  return (
    <section className="card lights-card" data-card="Rooms">
      <h2 className="lights-card-title">Rooms</h2>
      {rooms.map((room) => (
        <div key={room.id} className="lights-row" data-room={room.id}>
          <div className="lights-row-head">
            <div>
              <div className="lights-row-name">{room.name}</div>
              <div className="lights-row-line">{lightCountText(roomLightCount(room, lights))}</div>
            </div>
            <Switch label={`${room.name} power`} checked={room.on} onChange={(on) => void toggleRoom(room.id, on)} />
          </div>
          <Brightness
            label={`${room.name} brightness`}
            value={room.brightness}
            disabled={!room.on}
            onChange={(v) => moveRoom(room.id, v)}
          />
        </div>
      ))}
    </section>
  );
}
