import { expectTypeOf, it } from 'vitest';
import type { Invoke } from './commands';
import type { Scene } from './obs';

// The map's worth is what does not compile; `tsc` checks the lines marked below at build time.
it('takes only the commands of the map, each with its own arguments', () => {
  const invoke = (() => Promise.resolve(null)) as unknown as Invoke;
  expectTypeOf(invoke('get_scenes')).resolves.toEqualTypeOf<Scene[]>();
  expectTypeOf(invoke('switch_scene', { sceneName: 'BRB' })).resolves.toEqualTypeOf<boolean>();
  // @ts-expect-error not a command
  void invoke('get_scene');
  // @ts-expect-error its argument is missing
  void invoke('switch_scene');
  // @ts-expect-error the argument of another command
  void invoke('switch_scene', { inputName: 'Mic/Aux' });
  // @ts-expect-error it takes no arguments
  void invoke('get_scenes', { sceneName: 'BRB' });
});
