// The Chat Commands screen's rules that do not need the screen: the rows' order, the trigger
// field's "!" and the cooldown fields' reading.
import type { ChatCommand } from '../../api/chatCommands';

/** The used ones first, most recently used first; then the others, newest first. */
export function orderCommands(commands: readonly ChatCommand[]): ChatCommand[] {
  const time = (stamp: string) => Date.parse(stamp);
  return [...commands].sort((a, b) => {
    if (a.last_used && b.last_used) return time(b.last_used) - time(a.last_used);
    if (a.last_used) return -1;
    if (b.last_used) return 1;
    return time(b.created_at) - time(a.created_at);
  });
}

/** The trigger as the field shows it, after the fixed "!": without one leading "!". */
export const withoutMark = (trigger: string) => (trigger.startsWith('!') ? trigger.slice(1) : trigger);

/** The trigger as the back end is sent it: with a leading "!". */
export const withMark = (trigger: string) => (trigger.startsWith('!') ? trigger : `!${trigger}`);

/** A cooldown field's entry as whole seconds; 0 when it is empty or not a number. */
export function cooldownEntry(text: string): number {
  const value = Number.parseInt(text, 10);
  return Number.isNaN(value) ? 0 : value;
}

export interface Tiles {
  total: number;
  active: number;
  uses: number;
}

export function tiles(commands: readonly ChatCommand[]): Tiles {
  return {
    total: commands.length,
    active: commands.filter((c) => c.enabled).length,
    uses: commands.reduce((sum, c) => sum + c.use_count, 0),
  };
}
