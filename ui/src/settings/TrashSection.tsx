// The settings section "Papelera": the deleted activities of the last 30 days, each with
// its days left, to restore with everything deleted alongside it or to delete for good. A
// deletion is removed for good only once it has reached the service, so other devices learn
// of it; the page says so when that has not happened yet.

import { ArrowCounterClockwise, Trash } from '@phosphor-icons/react';
import { useCallback, useEffect, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { useSync } from '../account/SyncProvider';
import { invoke } from '../bridge';
import { ICONO } from '../components/iconSizes';
import { formatearFecha } from '../i18n/format';
import { t, tn } from '../i18n/translate';
import { activityChanges, afterSync } from '../lib/notifiers';
import type { TrashItem } from '../work/activities/api';
import { Card, ResultBox, Row, Rows } from './parts';
import '../styles/data.css';

/** How long a deletion stays in the trash, in days. */
const DIAS = 30;
/** The list is read again this often, so the days left follow the clock. */
const RELIST_MS = 60_000;

export function daysLeftText(days: number): string {
  if (days <= 0) return t('Se va hoy');
  return tn(days, 'Queda 1 día', 'Quedan {n} días');
}

/** "Borrada el 3 ene", with the year when it is not this year's. */
function deletedOnText(deletedAt: number, now: number): string {
  const sameYear = new Date(deletedAt).getFullYear() === new Date(now).getFullYear();
  const fecha = formatearFecha(deletedAt, {
    day: 'numeric',
    month: 'short',
    ...(sameYear ? {} : { year: 'numeric' }),
  });
  return t('Borrada el {fecha}', { fecha });
}

function detailOf(item: TrashItem, now: number): string {
  const parts = [item.spaceName, deletedOnText(item.deletedAt, now)];
  if (item.subtasks > 0) parts.push(tn(item.subtasks, 'con 1 subtarea', 'con {n} subtareas'));
  parts.push(daysLeftText(item.daysLeft));
  return parts.join(' · ');
}

/**
 * A button that asks once more before it acts: the first press turns it into the danger
 * button `confirm`, which takes the focus; pressing that acts, and leaving it cancels.
 */
function ConfirmButton({
  label,
  confirm,
  disabled,
  onConfirm,
  className,
  icon,
}: {
  label: string;
  confirm: string;
  disabled?: boolean;
  onConfirm: () => void;
  className: string;
  icon?: ReactNode;
}) {
  const [asking, setAsking] = useState(false);
  const ref = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (asking) ref.current?.focus();
  }, [asking]);
  return (
    <button
      ref={ref}
      type="button"
      className={asking ? `${className} button-danger` : className}
      disabled={disabled}
      onBlur={() => setAsking(false)}
      onClick={() => {
        if (!asking) {
          setAsking(true);
          return;
        }
        setAsking(false);
        onConfirm();
      }}
    >
      {!asking && icon}
      {asking ? confirm : label}
    </button>
  );
}

export function TrashSection() {
  const { isSignedIn, syncNow } = useSync();
  // The listed items and when they were read; null while the first read is under way.
  const [listing, setListing] = useState<{ items: TrashItem[]; at: number } | null>(null);
  const items = listing?.items ?? null;
  const [notice, setNotice] = useState<string | null>(null);
  const [working, setWorking] = useState(false);
  const listRef = useRef<HTMLDivElement>(null);

  const load = useCallback(async () => {
    try {
      await invoke('purgeExpired');
      const listed = await invoke('listTrash');
      setListing({ items: listed, at: Date.now() });
    } catch (error) {
      console.error('Error leyendo la papelera', error);
      setListing((before) => before ?? { items: [], at: Date.now() });
    }
  }, []);

  useEffect(() => {
    const first = window.setTimeout(() => void load(), 0);
    const timer = window.setInterval(() => void load(), RELIST_MS);
    const offSync = afterSync.subscribe(() => void load());
    const offChanges = activityChanges.subscribe(() => void load());
    return () => {
      window.clearTimeout(first);
      window.clearInterval(timer);
      offSync();
      offChanges();
    };
  }, [load]);

  /** After a row leaves the list, the focus goes to the trash's card rather than the page's start. */
  const keepFocus = () => listRef.current?.focus();

  async function restore(id: string) {
    setWorking(true);
    try {
      await invoke('restoreTask', { id });
    } catch (error) {
      console.error('Error restaurando la actividad', error);
    } finally {
      await load();
      setWorking(false);
      keepFocus();
    }
  }

  async function deleteForGood(ids: string[]) {
    setNotice(null);
    setWorking(true);
    try {
      // Pending deletions go to the service first; a sync that fails or cannot run simply
      // leaves them listed, and the notice below says why.
      if (isSignedIn) await syncNow().catch(() => undefined);
      const { stillListed } = await invoke('deleteForGood', { ids });
      if (stillListed) {
        setNotice(t('Hace falta conexión para borrarlas del todo: su borrado todavía no ha llegado al servidor.'));
      }
    } catch (error) {
      console.error('Error borrando de la papelera', error);
    } finally {
      await load();
      setWorking(false);
      keepFocus();
    }
  }

  const now = listing?.at ?? 0;
  const subtitle = t(
    'Lo que borras se queda aquí {dias} días y se puede recuperar con todo lo suyo: subtareas, tags y recordatorios. Pasado ese plazo se va del todo.',
    { dias: DIAS },
  );

  return (
    <div className="settings-section">
      <div ref={listRef} tabIndex={-1} className="trash-focus">
        {items == null ? (
          <Card>
            <p className="card-body trash-loading" role="status">
              {t('Cargando…')}
            </p>
          </Card>
        ) : items.length === 0 ? (
          <Card>
            <div className="trash-empty">
              <Trash size={ICONO.barra * 2} aria-hidden="true" className="trash-empty-icon" />
              <p className="trash-empty-title">{t('La papelera está vacía.')}</p>
              <p className="trash-empty-hint">
                {t('Lo que borres aparecerá aquí y podrás recuperarlo durante {dias} días.', { dias: DIAS })}
              </p>
            </div>
          </Card>
        ) : (
          <Card
            title={tn(items.length, '1 actividad borrada', '{n} actividades borradas')}
            subtitle={subtitle}
            action={
              <ConfirmButton
                className="button button-small"
                label={t('Vaciar papelera')}
                confirm={t('Sí, borrar {n} del todo', { n: items.length })}
                disabled={working}
                onConfirm={() => void deleteForGood(items.map((item) => item.task.id))}
              />
            }
          >
            <Rows label={t('Papelera')}>
              {items.map((item) => (
                <Row
                  key={item.task.id}
                  className="trash-row"
                  title={item.task.text}
                  detail={detailOf(item, now)}
                  trail={
                    <>
                      <button
                        type="button"
                        className="button button-small"
                        disabled={working}
                        onClick={() => void restore(item.task.id)}
                      >
                        <ArrowCounterClockwise size={ICONO.fila} aria-hidden="true" />
                        {t('Restaurar')}
                      </button>
                      <ConfirmButton
                        className="button button-small button-ghost"
                        label={t('Eliminar del todo')}
                        confirm={t('¿Seguro?')}
                        disabled={working}
                        onConfirm={() => void deleteForGood([item.task.id])}
                      />
                    </>
                  }
                />
              ))}
            </Rows>
          </Card>
        )}
        {notice && <ResultBox tone="error">{notice}</ResultBox>}
      </div>
    </div>
  );
}
