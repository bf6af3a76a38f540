// The command palette: Ctrl/Cmd+K anywhere (and "/" outside text fields) opens one field that
// finds activities of every space (the core's search), the places of the sidebar and the
// settings sections, and a few actions. Arrow keys move the selection (the field keeps the
// focus and names the selected row through aria-activedescendant), Enter runs it, Escape
// closes and gives the focus back to where it was.

import * as Dialog from '@radix-ui/react-dialog';
import {
  CalendarBlank,
  CheckCircle,
  ClockCountdown,
  House,
  MagnifyingGlass,
  Moon,
  Plus,
  SquaresFour,
  Sun,
  Timer,
  type Icon,
} from '@phosphor-icons/react';
import {
  useCallback,
  useEffect,
  useId,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
} from 'react';
import { useNavigate } from 'react-router-dom';
import { useAppearance } from '../appearance/AppearanceProvider';
import { useSpaces } from '../activities/SpacesProvider';
import { ICONO } from '../components/iconSizes';
import { clave, t } from '../i18n/translate';
import { IS_MAC, shortcutHint } from '../lib/platform';
import { searchTasks, type SearchHit } from '../work/search/api';
import { SECTIONS } from './settingsSections';

const DEBOUNCE_MS = 120;

interface Row {
  key: string;
  group: 'actividades' | 'lugares' | 'acciones';
  label: string;
  detail?: string;
  /** The key that does the same outside the palette, shown at the row's end. */
  shortcut?: string;
  Glyph: Icon;
  done?: boolean;
  snippet?: string | null;
  /** Runs the row; true when it moved the focus elsewhere itself (the palette then leaves it). */
  run: () => boolean | void;
}

const GROUP_TITLES = {
  actividades: clave('Actividades'),
  lugares: clave('Ir a'),
  acciones: clave('Acciones'),
} as const;

/** Lower case without accents, so "cancion" finds "Canción" among the places too. */
export function plegar(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

/** Whether every word of the query starts a word of the label (or the query is empty). */
export function coincide(label: string, query: string): boolean {
  const words = plegar(query).split(/\s+/).filter(Boolean);
  if (words.length === 0) return true;
  const target = plegar(label)
    .split(/[^\p{L}\p{N}]+/u)
    .filter(Boolean);
  return words.every((w) => target.some((x) => x.startsWith(w)));
}

/** Whether the key press is typing into a field, where "/" is a character, not a command. */
function inTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  const tag = target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT';
}

const MARK_START = String.fromCharCode(2);
const MARK_END = String.fromCharCode(3);

/** A snippet's text in plain and marked pieces (the core puts matched words between U+0002 and U+0003). */
export function piezasDeExtracto(text: string): { text: string; marked: boolean }[] {
  const pieces: { text: string; marked: boolean }[] = [];
  let rest = text;
  while (rest) {
    const start = rest.indexOf(MARK_START);
    const end = start < 0 ? -1 : rest.indexOf(MARK_END, start);
    if (start < 0 || end < 0) {
      pieces.push({ text: rest.split(MARK_START).join('').split(MARK_END).join(''), marked: false });
      break;
    }
    if (start > 0) pieces.push({ text: rest.slice(0, start), marked: false });
    pieces.push({ text: rest.slice(start + 1, end), marked: true });
    rest = rest.slice(end + 1);
  }
  return pieces;
}

function Snippet({ text }: { text: string }) {
  return (
    <>
      {piezasDeExtracto(text).map((piece, i) =>
        piece.marked ? <mark key={i}>{piece.text}</mark> : <span key={i}>{piece.text}</span>,
      )}
    </>
  );
}

export function CommandPalette() {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const mod = IS_MAC ? event.metaKey : event.ctrlKey;
      if (mod && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 'k') {
        event.preventDefault();
        setOpen((was) => !was);
        return;
      }
      if (event.key !== '/' || event.ctrlKey || event.metaKey || event.altKey || inTextField(event.target)) return;
      // Another dialog has the keyboard: "/" is not for the window behind it.
      if (document.querySelector('[role="dialog"], [role="alertdialog"]')) return;
      event.preventDefault();
      setOpen(true);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  return open ? <PaletteDialog onClose={() => setOpen(false)} /> : null;
}

function PaletteDialog({ onClose }: { onClose: () => void }) {
  const navigate = useNavigate();
  const spaces = useSpaces();
  const { modo, toggleMode } = useAppearance();
  const [query, setQuery] = useState('');
  const [naming, setNaming] = useState(false);
  // The core's last answer and the query it answers; shown only while that is still the query.
  const [answer, setAnswer] = useState<{ query: string; hits: SearchHit[]; failed: boolean } | null>(null);
  const [active, setActive] = useState(0);
  const focusMoved = useRef(false);
  // Where the focus was when the palette opened: it goes back there unless a row moved it.
  const [opener] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));
  useEffect(
    () => () => {
      // After the dialog's own focus handling on unmount, which knows no opener without a trigger.
      setTimeout(() => {
        if (!focusMoved.current && opener?.isConnected) opener.focus();
      }, 0);
    },
    [opener],
  );
  const listId = useId();
  const inputRef = useRef<HTMLInputElement>(null);

  // The core's answer for the query after a short pause; a late answer to an older query is dropped.
  useEffect(() => {
    if (naming || !query.trim()) return;
    let current = true;
    const timer = setTimeout(() => {
      searchTasks(query, 8).then(
        (found) => {
          if (current) setAnswer({ query, hits: found, failed: false });
        },
        (error: unknown) => {
          console.error(error);
          if (current) setAnswer({ query, hits: [], failed: true });
        },
      );
    }, DEBOUNCE_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [query, naming]);
  const current = !naming && answer?.query === query ? answer : null;
  const hits = useMemo(() => current?.hits ?? [], [current]);
  const failed = current?.failed ?? false;

  const go = useCallback(
    (path: string) => {
      navigate(path);
      onClose();
    },
    [navigate, onClose],
  );

  const rows = useMemo<Row[]>(() => {
    if (naming) return [];
    const activities: Row[] = hits.map((hit) => ({
      key: `t:${hit.ownerId}/${hit.id}`,
      group: 'actividades',
      label: hit.text,
      detail: [hit.spaceName, hit.statusName].filter(Boolean).join(' · '),
      Glyph: hit.done ? CheckCircle : MagnifyingGlass,
      done: hit.done,
      snippet: hit.snippet,
      run: () => {
        // A subtask is shown inside its parent's detail.
        spaces.selectSpace(hit.ownerId, hit.spaceId);
        navigate(`/?tarea=${encodeURIComponent(hit.parentId ?? hit.id)}`);
        onClose();
        return true;
      },
    }));
    const places: Row[] = [
      { key: 'p:/', label: t('Inicio'), path: '/', digit: 1, Glyph: House },
      { key: 'p:/focus', label: 'Focus', path: '/focus', digit: 2, Glyph: Timer },
      { key: 'p:/agenda', label: t('Agenda'), path: '/agenda', digit: 3, Glyph: CalendarBlank },
      { key: 'p:/jornada', label: t('Jornada'), path: '/jornada', digit: 4, Glyph: ClockCountdown },
    ].map(({ key, label, path, digit, Glyph }) => ({
      key,
      group: 'lugares' as const,
      label,
      shortcut: shortcutHint(digit),
      Glyph,
      run: () => go(path),
    }));
    for (const space of spaces.spaces) {
      places.push({
        key: `s:${space.ownerId}/${space.id}`,
        group: 'lugares',
        label: space.name,
        detail: t('Espacio'),
        Glyph: SquaresFour,
        run: () => {
          spaces.selectSpace(space.ownerId, space.id);
          go('/');
        },
      });
    }
    for (const section of SECTIONS) {
      places.push({
        key: `c:${section.slug}`,
        group: 'lugares',
        label: t(section.title),
        detail: t('Configuración'),
        Glyph: section.Glyph,
        run: () => go(`/configuracion/${section.slug}`),
      });
    }
    const dark = modo === 'dark';
    const actions: Row[] = [
      {
        key: 'a:space',
        group: 'acciones',
        label: t('Crear espacio'),
        Glyph: Plus,
        run: () => {
          setNaming(true);
          setQuery('');
          setActive(0);
          return true;
        },
      },
      {
        key: 'a:mode',
        group: 'acciones',
        label: t(dark ? 'Cambiar a modo claro' : 'Cambiar a modo oscuro'),
        Glyph: dark ? Sun : Moon,
        run: () => {
          toggleMode();
          onClose();
        },
      },
    ];
    const matching = [...places, ...actions].filter((row) => coincide(`${row.label} ${row.detail ?? ''}`, query));
    return [...activities, ...matching];
  }, [naming, hits, spaces, modo, toggleMode, query, go, navigate, onClose]);

  const selected = rows[Math.min(active, rows.length - 1)];
  const optionId = (row: Row) => `${listId}-${row.key.replace(/[^a-zA-Z0-9_-]/g, '_')}`;

  useEffect(() => {
    if (!selected) return;
    document.getElementById(optionId(selected))?.scrollIntoView({ block: 'nearest' });
  });

  const run = (row: Row) => {
    if (row.run() === true) focusMoved.current = true;
  };

  const createSpace = (name: string) => {
    if (!name.trim()) return;
    void spaces.createSpace(name).then((space) => {
      if (!space) return;
      spaces.selectSpace(space.ownerId, space.id);
      focusMoved.current = true;
      go('/');
    });
  };

  const onKeyDown = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    if (naming) {
      if (event.key === 'Enter') {
        event.preventDefault();
        createSpace(query);
      }
      return;
    }
    const last = rows.length - 1;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (last < 0) return;
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setActive((i) => (Math.min(i, last) + step + rows.length) % rows.length);
    } else if (event.key === 'Enter' && selected) {
      event.preventDefault();
      run(selected);
    }
  };

  const typed = query.trim();
  let lastGroup: Row['group'] | null = null;

  return (
    <Dialog.Root open onOpenChange={(next) => !next && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content
          className="dialog palette"
          aria-describedby={undefined}
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            inputRef.current?.focus();
          }}
          onCloseAutoFocus={(event) => {
            // A row that opened something leaves the focus there; otherwise it goes back.
            event.preventDefault();
          }}
        >
          <Dialog.Title className="visually-hidden">{t('Paleta de comandos')}</Dialog.Title>
          <div className="palette-field">
            {naming ? (
              <Plus size={ICONO.barra} aria-hidden="true" />
            ) : (
              <MagnifyingGlass size={ICONO.barra} aria-hidden="true" />
            )}
            <input
              ref={inputRef}
              className="palette-input"
              type="text"
              role="combobox"
              aria-expanded={!naming}
              aria-controls={listId}
              aria-autocomplete="list"
              aria-activedescendant={!naming && selected ? optionId(selected) : undefined}
              aria-label={naming ? t('Nombre del espacio nuevo') : t('Buscar actividades, lugares y acciones…')}
              placeholder={naming ? t('Nombre del espacio') : t('Buscar actividades, lugares y acciones…')}
              value={query}
              spellCheck={false}
              autoComplete="off"
              onChange={(event) => {
                setQuery(event.target.value);
                setActive(0);
              }}
              onKeyDown={onKeyDown}
            />
          </div>
          <ul className="palette-list" id={listId} role="listbox" aria-label={t('Resultados')}>
            {rows.map((row) => {
              const heading = row.group !== lastGroup;
              lastGroup = row.group;
              const isSelected = row === selected;
              return [
                heading && (
                  <li key={`h:${row.group}`} className="palette-group" role="presentation">
                    {t(GROUP_TITLES[row.group])}
                  </li>
                ),
                <li
                  key={row.key}
                  id={optionId(row)}
                  role="option"
                  aria-selected={isSelected}
                  className={`palette-row ${isSelected ? 'is-selected' : ''} ${row.done ? 'is-done' : ''}`}
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => run(row)}
                >
                  <row.Glyph className="palette-glyph" size={ICONO.fila} aria-hidden="true" />
                  <span className="palette-texts">
                    <span className="palette-label">{row.label}</span>
                    {row.snippet && (
                      <span className="palette-snippet">
                        <Snippet text={row.snippet} />
                      </span>
                    )}
                  </span>
                  {row.detail && <span className="palette-detail">{row.detail}</span>}
                  {row.shortcut && <kbd className="palette-key">{row.shortcut}</kbd>}
                </li>,
              ];
            })}
          </ul>
          {!naming && rows.length === 0 && typed && (
            <p className="palette-empty" role="status">
              {failed ? t('No se pudo buscar.') : t('Nada coincide con «{texto}».', { texto: typed })}
            </p>
          )}
          <p className="palette-hint">
            {naming
              ? t('Enter para crear el espacio · Esc para cerrar')
              : t('↑ ↓ para moverte · Enter para abrir · Esc para cerrar')}
          </p>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
