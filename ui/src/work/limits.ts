// The limits the core holds every command argument to (core/base/limits.h); a value beyond
// them is refused. Fields that take names and texts use these as their maximum length, so a
// user never types what cannot be saved. limits.test.ts checks them against the built core.

export const LIMITS = {
  /** Names and one-line texts: activity texts, names of spaces, blocks, statuses and tags (characters). */
  maxNameLength: 10_000,
  /** Long texts: activity notes, comment bodies (characters). */
  maxLongTextLength: 1_000_000,
  /** Instants, epoch ms: 1970-01-01T00:00:00Z … 2200-01-01T00:00:00Z. */
  minTime: 0,
  maxTime: 7_258_118_400_000,
  /** JSON nesting and size of one bridge message. */
  maxJsonDepth: 256,
  maxFrameBytes: 64 * 1024 * 1024,
} as const;
