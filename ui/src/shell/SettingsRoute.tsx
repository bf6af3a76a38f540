// The settings page as the shell composes it, with the sections of every part of the
// interface (settingsSections.ts). Loaded with the page, on its first visit.

import { SettingsLayout } from '../settings/SettingsLayout';
import { GROUPS, SECTIONS } from './settingsSections';

export function SettingsRoute() {
  return <SettingsLayout sections={SECTIONS} groups={GROUPS} />;
}
