// A key-value store in memory for the appearance tests; `failWrites` makes every write throw,
// as a full or refused web storage does.

import type { KeyValueStore } from './settings';

export class MemoryStore implements KeyValueStore {
  readonly items = new Map<string, string>();
  constructor(
    initial: Record<string, string> = {},
    private readonly failWrites = false,
  ) {
    for (const [key, value] of Object.entries(initial)) this.items.set(key, value);
  }
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    if (this.failWrites) throw new Error('QuotaExceededError');
    this.items.set(key, value);
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
}
