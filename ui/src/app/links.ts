// The maker's pages, opened by key through the host so that no address lives in the
// interface. The legal pages and the download page have a Spanish edition; the social
// accounts are the same in every language.

import type { Idioma } from '../i18n/translate';
import { idiomaActual } from '../i18n/translate';
import type { PluroLink } from '../platform/api';
import { openPluroLink } from '../platform/api';

/** A maker's page as the interface names it, before the language picks its edition. */
export type MakerPage = 'terms' | 'privacy' | 'licenses' | 'download' | 'instagram' | 'tiktok';

const WITH_SPANISH_EDITION: ReadonlySet<MakerPage> = new Set(['terms', 'privacy', 'licenses', 'download']);

/** The host's key for `page` in language `idioma`: `privacy-es` in Spanish, `instagram` in both. */
export function linkKey(page: MakerPage, idioma: Idioma): PluroLink {
  return idioma === 'es' && WITH_SPANISH_EDITION.has(page) ? (`${page}-es` as PluroLink) : page;
}

/** Opens `page` in the current language's edition; a refusal reaches the caller. */
export function openMakerPage(page: MakerPage, idioma: Idioma = idiomaActual()): Promise<void> {
  return openPluroLink(linkKey(page, idioma));
}
