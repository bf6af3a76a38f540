// Every command name the core and host answer. The list must match what the
// registry reports (`pluro --list-commands`); commands.test.ts checks it
// against a built binary so the two cannot drift apart unnoticed.
export const COMMAND_NAMES = [
  // application
  'getVersion',
  // platform services of the host
  'get_current',
  'is_permission_granted',
  // spaces
  'listSpaces',
] as const;

export type CommandName = (typeof COMMAND_NAMES)[number];
