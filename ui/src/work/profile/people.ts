// Naming other people: authors of activities and comments in shared spaces, from the local
// people directory. The directory is only a cache of the member lists the service returned, so
// a name may be missing; each rule below says what is shown then.

import { useQuery } from '@tanstack/react-query';
import { useEffect } from 'react';
import { queryKeys, queryClient } from '../../lib/queries';
import { peopleReload } from '../../lib/notifiers';
import type { Authorship } from '../activities/api';
import { listPeople, type PeopleDirectory, type Person } from './api';

const NOBODY: PeopleDirectory = {};

/** The directory, or nobody when it cannot be read: authors then show as another person. */
export function readPeople(): Promise<PeopleDirectory> {
  return listPeople().catch((error: unknown) => {
    console.error('Error cargando los perfiles conocidos', error);
    return NOBODY;
  });
}

/** The people directory, re-read whenever the core says it stored new profiles. */
export function usePeople(enabled = true): PeopleDirectory {
  const { data = NOBODY } = useQuery({ queryKey: queryKeys.people, queryFn: readPeople, enabled });
  useEffect(() => {
    if (!enabled) return undefined;
    return peopleReload.subscribe(() => void queryClient.invalidateQueries({ queryKey: queryKeys.people }));
  }, [enabled]);
  return data;
}

/**
 * The person behind "Agregada por": only when the activity names an author, that author is not
 * the user, and the directory knows a name for them.
 */
export function addedBy(createdBy: string | null, userId: string | null, people: PeopleDirectory): Person | null {
  if (!createdBy || createdBy === userId) return null;
  const person = people[createdBy];
  return person && person.name ? person : null;
}

/** The directory's entry for another person's comment, when it knows a name. */
export function commentAuthor(
  comment: { autoria: Authorship; createdBy: string | null },
  people: PeopleDirectory,
): Person | null {
  if (comment.autoria !== 'otro' || !comment.createdBy) return null;
  const person = people[comment.createdBy];
  return person && person.name ? person : null;
}
