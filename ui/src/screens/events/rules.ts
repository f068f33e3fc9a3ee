// Pure rules of the Event Hooks screen: the event types and actions it offers, the editor's form
// and the hook it saves, and the texts of the list and the editor's fields.
import {
  Eye,
  Gem,
  Gift,
  MessageSquare,
  Monitor,
  Sparkles,
  Star,
  UserPlus,
  Users,
  Volume2,
  Workflow,
  type LucideIcon,
} from 'lucide-react';
import type { Automation } from '../../api/automations';
import type { ActionType, EventHook, EventType } from '../../api/eventHooks';
import type { Scene } from '../../api/obs';

export interface EventTypeInfo {
  type: EventType;
  label: string;
  color: string;
  icon: LucideIcon;
}

export const EVENT_TYPES: readonly EventTypeInfo[] = [
  { type: 'subscribe', label: 'New Subscriber', color: '#22c55e', icon: Star },
  { type: 'follow', label: 'New Follower', color: '#3b82f6', icon: UserPlus },
  { type: 'cheer', label: 'Bits/Cheers', color: '#f59e0b', icon: Gem },
  { type: 'raid', label: 'Incoming Raid', color: '#ec4899', icon: Users },
  { type: 'redemption', label: 'Channel Points', color: '#8b5cf6', icon: Gift },
];

export interface ActionInfo {
  type: ActionType;
  label: string;
  icon: LucideIcon;
}

// "Play Sound" is offered too, last, so that a hook with it is listed and edited as what it is.
export const ACTIONS: readonly ActionInfo[] = [
  { type: 'toggle_filter', label: 'Toggle Filter', icon: Sparkles },
  { type: 'toggle_source', label: 'Toggle Source', icon: Eye },
  { type: 'switch_scene', label: 'Switch Scene', icon: Monitor },
  { type: 'send_chat', label: 'Send Chat', icon: MessageSquare },
  { type: 'run_automation', label: 'Run Automation', icon: Workflow },
  { type: 'play_sound', label: 'Play Sound', icon: Volume2 },
];

/** A type the screen does not know is shown as the first. */
export const eventTypeInfo = (type: string): EventTypeInfo => EVENT_TYPES.find((e) => e.type === type) ?? EVENT_TYPES[0];
export const actionInfo = (type: string): ActionInfo => ACTIONS.find((a) => a.type === type) ?? ACTIONS[0];

export interface HookForm {
  name: string;
  eventType: EventType;
  actionType: ActionType;
  sourceName: string;
  filterName: string;
  sceneName: string;
  /** The state the action sets: filter enabled, source visible. */
  targetState: boolean;
  /** Null: none (permanent, no minimum). */
  duration: number | null;
  minBits: number | null;
  minViewers: number | null;
  automationId: string;
  chatMessage: string;
}

/** A new hook's form: it returns after 5 seconds unless the duration is emptied. */
export function newHookForm(): HookForm {
  return {
    name: '',
    eventType: 'subscribe',
    actionType: 'toggle_filter',
    sourceName: '',
    filterName: '',
    sceneName: '',
    targetState: true,
    duration: 5,
    minBits: null,
    minViewers: null,
    automationId: '',
    chatMessage: '',
  };
}

export function formFromHook(hook: EventHook): HookForm {
  const c = hook.action_config;
  const f = hook.event_filter;
  return {
    name: hook.name,
    eventType: hook.event_type,
    actionType: hook.action_type,
    sourceName: c.source_name ?? '',
    filterName: c.filter_name ?? '',
    sceneName: c.scene_name ?? '',
    targetState: c.enabled ?? true,
    duration: c.duration_seconds ?? null,
    minBits: f.min_bits ?? null,
    minViewers: f.min_viewers ?? null,
    automationId: c.automation_id ?? '',
    chatMessage: c.chat_message ?? '',
  };
}

/**
 * A number field's entry as a whole number from its leading sign and digits ("12abc" is 12, "7.9"
 * is 7); an empty entry, 0 or one that does not start with a number is none. A negative number is
 * kept, for the back end to refuse.
 */
export function parseWholeNumber(text: string): number | null {
  const n = Number.parseInt(text, 10);
  return Number.isNaN(n) || n === 0 ? null : n;
}

const text = (value: string) => (value === '' ? undefined : value);
const number = (value: number | null) => (value === null ? undefined : value);

/**
 * The hook the editor saves. Every parameter is written whatever the action, so one entered under
 * another action is kept. An edited hook keeps its id, its switch and its reward filter: the
 * screen cannot set a reward, and dropping it would make the hook fire for every unclaimed
 * redemption.
 */
export function hookFromForm(form: HookForm, editing: EventHook | null, newId: () => string): EventHook {
  // An undefined member is left out when the hook is sent.
  return {
    id: editing?.id ?? newId(),
    enabled: editing?.enabled ?? true,
    name: form.name.trim() === '' ? `${form.eventType} → ${form.actionType}` : form.name,
    event_type: form.eventType,
    event_filter: {
      min_bits: number(form.minBits),
      min_viewers: number(form.minViewers),
      reward_id: editing?.event_filter.reward_id,
      reward_name: editing?.event_filter.reward_name,
    },
    action_type: form.actionType,
    action_config: {
      source_name: text(form.sourceName),
      filter_name: text(form.filterName),
      scene_name: text(form.sceneName),
      enabled: form.targetState,
      duration_seconds: number(form.duration),
      chat_message: text(form.chatMessage),
      automation_id: text(form.automationId),
    },
  };
}

/** What a row says after the action: "(filter or source)" and "for 5s", each when set. */
export function rowDetails(hook: EventHook): string[] {
  const c = hook.action_config;
  const details: string[] = [];
  if (c.source_name) details.push(`(${c.filter_name || c.source_name})`);
  if (c.duration_seconds) details.push(`for ${c.duration_seconds}s`);
  return details;
}

export const hookCount = (n: number) => `${n} ${n === 1 ? 'hook' : 'hooks'}`;
export const sceneLabel = (scene: Scene) => (scene.is_active ? `${scene.name} (Active)` : scene.name);
export const automationLabel = (a: Pick<Automation, 'name' | 'enabled'>) => (a.enabled ? a.name : `${a.name} (Disabled)`);

/** The source field's placeholder when there is no list of inputs to choose from. */
export const sourcePlaceholder = (connected: boolean) => (connected ? 'No sources found' : 'Connect OBS to see sources');

/** The filter field's placeholder when there is no list of filters to choose from. */
export function filterPlaceholder(loading: boolean, sourceName: string): string {
  if (loading) return 'Loading filters...';
  return sourceName ? 'No filters on this source' : 'Select a source first';
}
