// The streamer's custom chat commands, kept in "chat_commands.json" and answered in Twitch chat.
import { invoke } from '../bridge';

export interface ChatCommand {
  id: string;
  /** With its leading "!", in the case it was typed. */
  trigger: string;
  /** "{user}" and "{channel}" are filled in when it is sent. */
  response: string;
  description: string;
  cooldown_seconds: number;
  user_cooldown_seconds: number;
  enabled: boolean;
  /** RFC 3339, UTC. */
  created_at: string;
  /** RFC 3339, UTC; null until the command first answered. */
  last_used: string | null;
  use_count: number;
}

/** What the page sends to create or change a command. */
export type ChatCommandFields = {
  trigger: string;
  response: string;
  description: string;
  cooldownSeconds: number;
  userCooldownSeconds: number;
};

export const getChatCommands = () => invoke('get_chat_commands');
export const addChatCommand = (fields: ChatCommandFields) => invoke('add_chat_command', { ...fields });
export const updateChatCommand = (id: string, fields: ChatCommandFields, enabled: boolean) =>
  invoke('update_chat_command', { id, ...fields, enabled });
export const deleteChatCommand = (id: string) => invoke('delete_chat_command', { id });
