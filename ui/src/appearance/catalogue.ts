// The fixed catalogue of appearance choices: accents, canvas backgrounds and their families,
// patterns and ready-made combinations, plus the tables that carry older stored values over.
// Names are Spanish source texts; they are translated with `t(name)` where they are drawn and
// never stored translated. Ids are what storage and the root's `data-*` attributes hold.

import { clave } from '../i18n/translate';

export type Mode = 'light' | 'dark' | 'system';
export type ResolvedMode = 'light' | 'dark';
/** Which text colour a canvas needs: `light` text on dark canvases, `dark` text on light ones. */
export type TextKind = 'light' | 'dark';

export const ACCENTS = [
  { id: 'blue', name: clave('Azul'), light: '#2563EB', dark: '#3B82F6' },
  { id: 'indigo', name: clave('Índigo'), light: '#4F46E5', dark: '#6366F1' },
  { id: 'purple', name: clave('Púrpura'), light: '#9333EA', dark: '#A855F7' },
  { id: 'pink', name: clave('Rosa'), light: '#DB2777', dark: '#EC4899' },
  { id: 'red', name: clave('Rojo'), light: '#DC2626', dark: '#EF4444' },
  { id: 'orange', name: clave('Naranja'), light: '#EA580C', dark: '#F97316' },
  { id: 'amber', name: clave('Ámbar'), light: '#C26A05', dark: '#F59E0B' },
  { id: 'green', name: clave('Verde'), light: '#0E9648', dark: '#22C55E' },
  { id: 'emerald', name: clave('Esmeralda'), light: '#059669', dark: '#10B981' },
  { id: 'teal', name: clave('Teal'), light: '#0F766E', dark: '#14B8A6' },
  { id: 'cyan', name: clave('Cian'), light: '#0E7490', dark: '#06B6D4' },
  { id: 'slate', name: clave('Grafito'), light: '#475569', dark: '#6F7D93' },
] as const;

export type Accent = (typeof ACCENTS)[number];
export type AccentId = Accent['id'];

export const FAMILIES = [
  { id: 'solid', name: clave('Sólidos') },
  { id: 'soft', name: clave('Suaves') },
  { id: 'gradient', name: clave('Degradados') },
] as const;

export type FamilyId = (typeof FAMILIES)[number]['id'];

/** A gradient runs at 135 degrees from `first` to `second`. */
export interface Gradient {
  readonly first: string;
  readonly second: string;
}

/** A background as it looks in one mode: a colour or a gradient, and the text kind it needs. */
export interface CanvasLook {
  readonly fill: string | Gradient;
  readonly text: TextKind;
}

interface BackgroundEntry {
  readonly id: string;
  readonly name: string;
  readonly family: FamilyId;
  readonly light: CanvasLook;
  readonly dark: CanvasLook;
}

const solid = (colour: string, text: TextKind): CanvasLook => ({ fill: colour, text });
const gradient = (first: string, second: string, text: TextKind): CanvasLook => ({ fill: { first, second }, text });

export const BACKGROUNDS = [
  {
    id: 'neutro',
    name: clave('Neutro'),
    family: 'solid',
    light: solid('#EBEEF5', 'dark'),
    dark: solid('#0A0D12', 'light'),
  },
  {
    id: 'grafito',
    name: clave('Grafito'),
    family: 'solid',
    light: solid('#D9DEE7', 'dark'),
    dark: solid('#181D26', 'light'),
  },
  {
    id: 'oceano',
    name: clave('Océano'),
    family: 'solid',
    light: solid('#2E7BE6', 'dark'),
    dark: solid('#061A47', 'light'),
  },
  {
    id: 'turquesa',
    name: clave('Turquesa'),
    family: 'solid',
    light: solid('#12A6BC', 'dark'),
    dark: solid('#002B43', 'light'),
  },
  {
    id: 'selva',
    name: clave('Selva'),
    family: 'solid',
    light: solid('#27B267', 'dark'),
    dark: solid('#042617', 'light'),
  },
  { id: 'sol', name: clave('Sol'), family: 'solid', light: solid('#F2BE12', 'dark'), dark: solid('#291F02', 'light') },
  {
    id: 'mandarina',
    name: clave('Mandarina'),
    family: 'solid',
    light: solid('#F0862A', 'dark'),
    dark: solid('#2E1904', 'light'),
  },
  {
    id: 'coral',
    name: clave('Coral'),
    family: 'solid',
    light: solid('#F05B52', 'dark'),
    dark: solid('#33100D', 'light'),
  },
  {
    id: 'fucsia',
    name: clave('Fucsia'),
    family: 'solid',
    light: solid('#E24698', 'dark'),
    dark: solid('#330A27', 'light'),
  },
  {
    id: 'violeta',
    name: clave('Violeta'),
    family: 'solid',
    light: solid('#7649EA', 'light'),
    dark: solid('#26104F', 'light'),
  },
  {
    id: 'bruma',
    name: clave('Bruma'),
    family: 'soft',
    light: solid('#DCE7FF', 'dark'),
    dark: solid('#0C1B42', 'light'),
  },
  {
    id: 'cielo',
    name: clave('Cielo'),
    family: 'soft',
    light: solid('#CDEEFB', 'dark'),
    dark: solid('#00202E', 'light'),
  },
  {
    id: 'menta',
    name: clave('Menta'),
    family: 'soft',
    light: solid('#C9F2DE', 'dark'),
    dark: solid('#062218', 'light'),
  },
  {
    id: 'limon',
    name: clave('Limón'),
    family: 'soft',
    light: solid('#EAF5C2', 'dark'),
    dark: solid('#1A230A', 'light'),
  },
  {
    id: 'durazno',
    name: clave('Durazno'),
    family: 'soft',
    light: solid('#FFE0C4', 'dark'),
    dark: solid('#281706', 'light'),
  },
  {
    id: 'rubor',
    name: clave('Rubor'),
    family: 'soft',
    light: solid('#FFD8E4', 'dark'),
    dark: solid('#2B0F1A', 'light'),
  },
  { id: 'lila', name: clave('Lila'), family: 'soft', light: solid('#E6D9FE', 'dark'), dark: solid('#2B0E46', 'light') },
  {
    id: 'amanecer',
    name: clave('Amanecer'),
    family: 'gradient',
    light: gradient('#FFD3A5', '#FF8FA3', 'dark'),
    dark: gradient('#42230A', '#2A0819', 'light'),
  },
  {
    id: 'cosmos',
    name: clave('Cosmos'),
    family: 'gradient',
    light: gradient('#7FB3FF', '#C79BFF', 'dark'),
    dark: gradient('#0A2170', '#33093C', 'light'),
  },
  {
    id: 'laguna',
    name: clave('Laguna'),
    family: 'gradient',
    light: gradient('#7FE8D2', '#5AB9F0', 'dark'),
    dark: gradient('#00352A', '#01193A', 'light'),
  },
  {
    id: 'pradera',
    name: clave('Pradera'),
    family: 'gradient',
    light: gradient('#C8F09A', '#5FD6C4', 'dark'),
    dark: gradient('#1D3103', '#012320', 'light'),
  },
  {
    id: 'chicle',
    name: clave('Chicle'),
    family: 'gradient',
    light: gradient('#FFB0DF', '#AE9EFF', 'dark'),
    dark: gradient('#520A2C', '#2A0D48', 'light'),
  },
  {
    id: 'electrico',
    name: clave('Eléctrico'),
    family: 'gradient',
    light: gradient('#5FD8F5', '#8B7BFF', 'dark'),
    dark: gradient('#00303E', '#140848', 'light'),
  },
  {
    id: 'mango',
    name: clave('Mango'),
    family: 'gradient',
    light: gradient('#FFDE5C', '#FF8A4C', 'dark'),
    dark: gradient('#332401', '#380F03', 'light'),
  },
] as const satisfies readonly BackgroundEntry[];

export type Background = (typeof BACKGROUNDS)[number];
export type BackgroundId = Background['id'];

export const PATTERNS = [
  { id: 'none', name: clave('Plano') },
  { id: 'dots', name: clave('Puntos') },
  { id: 'grid', name: clave('Cuadrícula') },
  { id: 'graph', name: clave('Milimetrado') },
  { id: 'diagonal', name: clave('Diagonales') },
  { id: 'noise', name: clave('Grano') },
] as const;

export type PatternId = (typeof PATTERNS)[number]['id'];

export interface Preset {
  readonly id: string;
  readonly name: string;
  readonly accentId: AccentId;
  readonly backgroundId: BackgroundId;
  readonly patternId: PatternId;
}

export const PRESETS = [
  { id: 'medianoche', name: clave('Medianoche'), accentId: 'indigo', backgroundId: 'oceano', patternId: 'none' },
  { id: 'papel', name: clave('Papel'), accentId: 'slate', backgroundId: 'durazno', patternId: 'graph' },
  { id: 'bosque', name: clave('Bosque'), accentId: 'emerald', backgroundId: 'selva', patternId: 'noise' },
  { id: 'neon', name: clave('Neón'), accentId: 'pink', backgroundId: 'chicle', patternId: 'none' },
] as const satisfies readonly Preset[];

export type PresetId = (typeof PRESETS)[number]['id'];

/** Background ids that were renamed; applied when reading stored settings, never when writing. */
export const RENAMED_BACKGROUNDS: Readonly<Record<string, BackgroundId>> = {
  marino: 'oceano',
  jade: 'selva',
  oliva: 'selva',
  terracota: 'mandarina',
  cacao: 'mandarina',
  frambuesa: 'fucsia',
  glaciar: 'cielo',
  salvia: 'limon',
  crema: 'durazno',
  lavanda: 'lila',
  periwinkle: 'cosmos',
  celeste: 'laguna',
  'menta-deg': 'pradera',
  'salvia-deg': 'pradera',
  ambar: 'mango',
  'rosa-deg': 'amanecer',
  'lavanda-deg': 'chicle',
};

/** Version 2 stored a tint and an intensity; the key is `tint/intensity`. Anything else is `neutro`. */
export const V2_BACKGROUNDS: Readonly<Record<string, BackgroundId>> = {
  'neutro/solid': 'neutro',
  'neutro/soft': 'neutro',
  'grafito/solid': 'grafito',
  'grafito/soft': 'grafito',
  'marino/solid': 'oceano',
  'marino/soft': 'bruma',
  'indigo/solid': 'violeta',
  'indigo/soft': 'bruma',
  'ciruela/solid': 'violeta',
  'ciruela/soft': 'lila',
  'bosque/solid': 'selva',
  'bosque/soft': 'menta',
  'arena/solid': 'mandarina',
  'arena/soft': 'durazno',
  'vino/solid': 'fucsia',
  'vino/soft': 'rubor',
};

/** Version 2 patterns that became gradient or soft backgrounds (the pattern becomes `none`). */
export const V2_PATTERN_BACKGROUNDS: Readonly<Record<string, BackgroundId>> = {
  mesh: 'lila',
  aurora: 'cosmos',
  gradient: 'chicle',
};

/** Accent ids of the single-key era that were renamed. */
export const LEGACY_ACCENTS: Readonly<Record<string, AccentId>> = { violet: 'purple', rose: 'pink' };

/** The single-key era stored a background preset; unknown values mean `plano`. */
export const LEGACY_BACKGROUNDS: Readonly<Record<string, { backgroundId: BackgroundId; patternId: PatternId }>> = {
  plano: { backgroundId: 'neutro', patternId: 'none' },
  puntos: { backgroundId: 'neutro', patternId: 'dots' },
  cuadricula: { backgroundId: 'neutro', patternId: 'grid' },
  malla: { backgroundId: 'lila', patternId: 'none' },
  aurora: { backgroundId: 'cosmos', patternId: 'none' },
  degradado: { backgroundId: 'chicle', patternId: 'none' },
};

function byId<T extends { readonly id: string }>(list: readonly T[], id: string): T | undefined {
  return list.find((entry) => entry.id === id);
}

/** The accent with this id, or the first accent. */
export function accentOf(id: string): Accent {
  return byId(ACCENTS, id) ?? ACCENTS[0];
}

/** The background with this id, or the first background. */
export function backgroundOf(id: string): Background {
  return byId(BACKGROUNDS, id) ?? BACKGROUNDS[0];
}

export function presetOf(id: string): (typeof PRESETS)[number] | undefined {
  return byId(PRESETS, id);
}

export function isGradient(fill: string | Gradient): fill is Gradient {
  return typeof fill !== 'string';
}
