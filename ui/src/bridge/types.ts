// The pieces every domain's command map is written with. A domain module declares
// `{ commandName: { args: …; result: … } }`; contract.ts merges the maps, and the
// contract test checks them against the core's own description of its commands.

/** The arguments of a command that takes none: no member is accepted. */
export type NoArgs = Record<string, never>;

/**
 * Arguments of a store command or a rule. Each also takes `now` (epoch ms): the instant
 * the core uses for every row the call writes and for "today"; its own clock when absent.
 *
 * As with every optional argument, the core reads null as absent.
 */
export type WithNow<A = unknown> = A & { now?: number | null };
