import { describe, expect, it } from 'vitest';
import type { PeopleDirectory } from './api';
import { addedBy } from './people';

const PEOPLE: PeopleDirectory = {
  ana: { name: 'Ana Ruiz', email: 'ana@example.com', avatar: null },
  blank: { name: '', email: '', avatar: null },
};

describe('who added an activity', () => {
  it.each([
    { name: 'another person the directory names', createdBy: 'ana', userId: 'me', shown: 'Ana Ruiz' },
    { name: 'another person while signed out', createdBy: 'ana', userId: null, shown: 'Ana Ruiz' },
    { name: 'the user', createdBy: 'me', userId: 'me', shown: null },
    { name: 'no author recorded', createdBy: null, userId: 'me', shown: null },
    { name: 'a person the directory does not know', createdBy: 'luis', userId: 'me', shown: null },
    { name: 'a person the directory holds without a name', createdBy: 'blank', userId: 'me', shown: null },
  ])('$name', ({ createdBy, userId, shown }) => {
    expect(addedBy(createdBy, userId, PEOPLE)?.name ?? null).toBe(shown);
  });
});
