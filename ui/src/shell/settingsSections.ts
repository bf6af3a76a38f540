// The sections of the settings page, in rail order. A section appears in the rail once its
// page exists; the others' addresses show the not-found page until then.

import { ArrowsClockwise, CalendarBlank, Database, Palette, Translate } from '@phosphor-icons/react';
import type { Section } from '../settings/SettingsLayout';
import { clave } from '../i18n/translate';
import { AppearanceSection } from '../settings/AppearanceSection';
import { DataSection } from '../settings/DataSection';
import { LanguageSection } from '../settings/LanguageSection';
import { ScheduleSection } from '../schedule/ScheduleSection';
import { AccountSection } from '../sync/AccountSection';

export const GROUPS = [clave('Cuenta'), clave('Preferencias'), clave('Datos'), clave('Ayuda')] as const;

export const SECTIONS: readonly Section[] = [
  {
    slug: 'cuenta',
    title: clave('Cuenta y sincronización'),
    hint: clave('Sesión, dispositivos y estado del sync'),
    tile: '#2F9E6B',
    group: 'Cuenta',
    Glyph: ArrowsClockwise,
    Page: AccountSection,
  },
  {
    slug: 'idioma',
    title: clave('Idioma'),
    hint: clave('En qué idioma te habla Pluro'),
    tile: '#5B5BE0',
    group: 'Preferencias',
    Glyph: Translate,
    Page: LanguageSection,
  },
  {
    slug: 'apariencia',
    title: clave('Apariencia'),
    hint: clave('Tema, color de acento y fondo'),
    tile: '#8A5BE3',
    group: 'Preferencias',
    Glyph: Palette,
    Page: AppearanceSection,
  },
  {
    slug: 'horario',
    title: clave('Horario'),
    hint: clave('Tu semana planeada: bloques, días y horas'),
    tile: '#3D7FC4',
    group: 'Preferencias',
    Glyph: CalendarBlank,
    Page: ScheduleSection,
  },
  {
    slug: 'datos',
    title: clave('Datos'),
    hint: clave('Tu espacio, exportar e importar'),
    tile: '#23909F',
    group: 'Datos',
    Glyph: Database,
    Page: DataSection,
  },
];
