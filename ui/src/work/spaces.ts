import { invoke } from '../bridge';

export type Space = {
  id: string;
  ownerId: string;
  name: string;
  icon: string | null;
  color: string | null;
};

/** All spaces of the current database; a fresh one has only "Personal". */
export function listSpaces(): Promise<Space[]> {
  return invoke<Space[]>('listSpaces', {});
}
