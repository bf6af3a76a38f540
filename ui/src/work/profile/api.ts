// The user's own profile row: name, notification e-mail, avatar and interface language.
// It belongs to the account and travels with sync, so each write marks it for the next one.

import { invoke } from '../../bridge';
import type { WithNow } from '../../bridge/types';

export interface Profile {
  /** '' when unknown. */
  name: string;
  /** '' when unknown. */
  email: string;
  avatar: string | null;
}

/** Someone this account shares spaces with, as the local people directory knows them. */
export interface Person {
  /** The display name, else the e-mail; '' when neither is known. */
  name: string;
  email: string;
  avatar: string | null;
}

/** The people directory, by user id. */
export type PeopleDirectory = Record<string, Person>;

export interface ProfileCommands {
  getProfile: { args: WithNow; result: Profile };
  /** Trims name and e-mail before storing. */
  saveProfile: { args: WithNow<{ name: string; email: string; avatar?: string | null }>; result: null };
  listPeople: { args: WithNow; result: PeopleDirectory };
  /** `en`, or `es` for anything else. */
  getLanguage: { args: WithNow; result: 'es' | 'en' };
  setLanguage: { args: WithNow<{ language: 'es' | 'en' }>; result: null };
}

export function getProfile(): Promise<Profile> {
  return invoke('getProfile');
}

export function saveProfile(profile: Profile): Promise<null> {
  return invoke('saveProfile', profile);
}

export function listPeople(): Promise<PeopleDirectory> {
  return invoke('listPeople');
}

export function getLanguage(): Promise<'es' | 'en'> {
  return invoke('getLanguage');
}

export function setLanguage(language: 'es' | 'en'): Promise<null> {
  return invoke('setLanguage', { language });
}
