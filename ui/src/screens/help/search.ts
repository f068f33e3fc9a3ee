// The Help screen's cards: one for each screen of the registry that has a Help entry, in the
// registry's order, grouped as the sidebar groups them ("Main" for the screens outside a group).
import type { LucideIcon } from 'lucide-react';
import { SCREEN_GROUPS, SCREENS } from '../registry';

export const HELP_GROUPS = ['Main', ...SCREEN_GROUPS] as const;
export type HelpGroup = (typeof HELP_GROUPS)[number];

export interface HelpEntry {
  group: HelpGroup;
  name: string;
  description: string;
  icon: LucideIcon;
}

export const HELP_ENTRIES: HelpEntry[] = SCREENS.flatMap((s) =>
  s.help && s.icon ? [{ group: s.group ?? 'Main', name: s.title, description: s.help, icon: s.icon }] : [],
);

/** The groups, in their order, with the entries whose name, description or group holds the text. */
export function searchHelp(query: string): Array<{ group: HelpGroup; entries: HelpEntry[] }> {
  const q = query.toLowerCase();
  const matches = (e: HelpEntry) =>
    e.name.toLowerCase().includes(q) || e.description.toLowerCase().includes(q) || e.group.toLowerCase().includes(q);
  return HELP_GROUPS.map((group) => ({ group, entries: HELP_ENTRIES.filter((e) => e.group === group && matches(e)) })).filter(
    (g) => g.entries.length > 0,
  );
}
