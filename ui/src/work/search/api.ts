// The search of the activities of every space, answered by the core's full-text index.

import { invoke } from '../../bridge';
import type { WithNow } from '../../bridge/types';

/** One activity found, best first. */
export interface SearchHit {
  id: string;
  ownerId: string;
  text: string;
  /** A few words of the notes around their match, the matched words between U+0002 and U+0003. */
  snippet: string | null;
  spaceId: string;
  spaceName: string;
  statusId: string | null;
  statusName: string | null;
  done: boolean;
  parentId: string | null;
}

export interface SearchCommands {
  /** Activities holding every word of `query` (the last one also as a prefix); at most `limit` (1–50, 20). */
  searchTasks: { args: WithNow<{ query: string; limit?: number | null }>; result: SearchHit[] };
}

export function searchTasks(query: string, limit?: number): Promise<SearchHit[]> {
  return invoke('searchTasks', limit === undefined ? { query } : { query, limit });
}
