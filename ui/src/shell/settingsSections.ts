// The sections of the settings page, in rail order. A section appears in the rail once its
// page exists; the others' addresses show the not-found page until then.

import {
  ArrowsClockwise,
  Bell,
  CalendarBlank,
  ChatCircleText,
  Database,
  EnvelopeSimple,
  Info,
  Palette,
  SpeakerHigh,
  SquaresFour,
  Translate,
  Trash,
  UserCircle,
} from '@phosphor-icons/react';
import type { Section } from '../settings/SettingsLayout';
import { clave } from '../i18n/translate';
import { AboutSection } from '../settings/AboutSection';
import { AppearanceSection } from '../settings/AppearanceSection';
import { DataSection } from '../settings/DataSection';
import { FeedbackSection } from '../settings/FeedbackSection';
import { LanguageSection } from '../settings/LanguageSection';
import { MailSection } from '../settings/MailSection';
import { NotificationsSection } from '../settings/NotificationsSection';
import { ProfileSection } from '../settings/ProfileSection';
import { SoundsSection } from '../settings/SoundsSection';
import { SpacesSection } from '../settings/SpacesSection';
import { TrashSection } from '../settings/TrashSection';
import { ScheduleSection } from '../schedule/ScheduleSection';
import { AccountSection } from '../sync/AccountSection';

export const GROUPS = [clave('Cuenta'), clave('Preferencias'), clave('Datos'), clave('Ayuda')] as const;

export const SECTIONS: readonly Section[] = [
  {
    slug: 'perfil',
    title: clave('Perfil'),
    hint: clave('Tu nombre, tu correo y tu foto'),
    tile: '#2E9DB5',
    group: 'Cuenta',
    Glyph: UserCircle,
    Page: ProfileSection,
  },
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
    slug: 'correo',
    title: clave('Servidor de correo'),
    hint: clave('El SMTP con el que Pluro envía correos'),
    tile: '#3F6FE6',
    group: 'Cuenta',
    Glyph: EnvelopeSimple,
    Page: MailSection,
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
    slug: 'notificaciones',
    title: clave('Notificaciones'),
    hint: clave('Qué te avisa y cuándo'),
    tile: '#DD5547',
    group: 'Preferencias',
    Glyph: Bell,
    Page: NotificationsSection,
  },
  {
    slug: 'sonidos',
    title: clave('Sonidos'),
    hint: clave('Los sonidos del pomodoro y las actividades'),
    tile: '#C9437E',
    group: 'Preferencias',
    Glyph: SpeakerHigh,
    Page: SoundsSection,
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
    slug: 'espacios',
    title: clave('Espacios'),
    hint: clave('Ordénalos, cambia su color e icono, y con quién los compartes'),
    tile: '#D07A2A',
    group: 'Preferencias',
    Glyph: SquaresFour,
    Page: SpacesSection,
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
  {
    slug: 'papelera',
    title: clave('Papelera'),
    hint: clave('Lo que borraste, y 30 días para recuperarlo'),
    tile: '#6B7985',
    group: 'Datos',
    Glyph: Trash,
    Page: TrashSection,
  },
  {
    slug: 'sugerencias',
    title: clave('Sugerencias'),
    hint: clave('Cuéntanos un problema o propón una idea'),
    tile: '#C99220',
    group: 'Ayuda',
    Glyph: ChatCircleText,
    Page: FeedbackSection,
  },
  {
    slug: 'acerca',
    title: clave('Acerca de'),
    hint: clave('Versión, privacidad, términos, licencias y redes de Pluro'),
    tile: '#5F7383',
    group: 'Ayuda',
    Glyph: Info,
    Page: AboutSection,
  },
];
