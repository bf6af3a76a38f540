// The profile page: who the user is, and below it the reports of their work over 7, 30 or 90
// days in the active space or all of them. Every series comes computed from the core in one
// read; the page only draws them.

import { useQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { Avatar } from '../components/Avatar';
import { Tooltip } from '../components/Tooltip';
import { statusName } from '../activities/controls/rules';
import { formatearNumero } from '../i18n/format';
import { clave, t } from '../i18n/translate';
import { afterSync } from '../lib/notifiers';
import { queryClient } from '../lib/queries';
import { usePageContext } from '../account/PageContext';
import { useSpaces } from '../activities/SpacesProvider';
import { ETIQUETA_PRIORIDAD } from '../work/activities/priorities';
import type { Priority } from '../work/activities/api';
import { reportSeries, type RankedEntry, type ReportDays, type ReportSeries } from '../work/reports/api';
import { ColumnChart, type Serie } from './ColumnChart';
import { etiquetaDeBucket, formatoTiempo, porcentaje } from './format';
import '../styles/reports.css';

const REPORTES = ['reports'] as const;
const PERIODOS: readonly ReportDays[] = [7, 30, 90];
const ETIQUETA_PERIODO: Record<ReportDays, string> = { 7: clave('7 días'), 30: clave('30 días'), 90: clave('90 días') };
const EDADES = [clave('Hoy'), clave('1-3 días'), clave('4-7 días'), clave('1-4 semanas'), clave('Más de un mes')];
const contar = (n: number) => formatearNumero(n);

export function ProfilePage() {
  const { profile } = usePageContext();
  const { activeSpace, activeSpaceId, activeOwnerId } = useSpaces();
  const navigate = useNavigate();
  const [dias, setDias] = useState<ReportDays>(30);
  const [todos, setTodos] = useState(false);
  const scope = todos ? null : { spaceId: activeSpaceId, ownerId: activeOwnerId };

  const query = useQuery({
    queryKey: [...REPORTES, dias, scope?.ownerId ?? null, scope?.spaceId ?? null],
    queryFn: () => reportSeries(dias, scope),
    // Each visit reads afresh: the reports' "now" is the moment of the read.
    staleTime: 0,
    gcTime: 0,
  });
  useEffect(() => {
    if (query.error) console.error('Error cargando datos de reportes', query.error);
  }, [query.error]);
  useEffect(() => afterSync.subscribe(() => void queryClient.invalidateQueries({ queryKey: REPORTES })), []);
  const r = query.data;

  return (
    <div className="reports">
      <header className="profile-header">
        <div className="report-avatar">
          <Avatar nombre={profile.name} src={profile.avatar} />
        </div>
        <div className="profile-header-texts">
          <h1 className="profile-header-name">{profile.name || t('Sin nombre')}</h1>
          <p className="profile-header-email">
            {profile.email || t('Añade tu nombre y tu correo para que se te reconozca en los espacios compartidos.')}
          </p>
        </div>
        <button type="button" className="button" onClick={() => navigate('/configuracion/perfil')}>
          {t('Editar perfil')}
        </button>
      </header>

      <div className="reports-head">
        <div>
          <h2 className="reports-title">{t('Actividad')}</h2>
          <p className="reports-subtitle">
            {todos
              ? t('Actividad de todos tus espacios')
              : t('Actividad de {espacio}', { espacio: activeSpace?.name ?? t('este espacio') })}
          </p>
        </div>
        <div className="reports-controls">
          <div className="segmented" role="radiogroup" aria-label={t('Periodo')}>
            {PERIODOS.map((p) => (
              <button
                key={p}
                type="button"
                role="radio"
                className="segment"
                aria-checked={dias === p}
                onClick={() => setDias(p)}
              >
                {t(ETIQUETA_PERIODO[p])}
              </button>
            ))}
          </div>
          <div className="segmented" role="radiogroup" aria-label={t('Alcance')}>
            <button
              type="button"
              role="radio"
              className="segment"
              aria-checked={!todos}
              onClick={() => setTodos(false)}
            >
              {t('Este espacio')}
            </button>
            <button type="button" role="radio" className="segment" aria-checked={todos} onClick={() => setTodos(true)}>
              {t('Todos')}
            </button>
          </div>
        </div>
      </div>

      {!r ? <p className="page-loading">{t('Cargando…')}</p> : <Reports r={r} />}
    </div>
  );
}

function Reports({ r }: { r: ReportSeries }) {
  const etiquetas = useMemo(() => r.buckets.map((b) => etiquetaDeBucket(b.key)), [r]);
  const saldo = r.totals.completed - r.totals.created;
  const enDias = t('en {n} días', { n: r.days });
  const ritmo: Serie[] = useMemo(
    () => [
      { nombre: t('Creadas'), color: '--chart-1', valores: r.created },
      { nombre: t('Completadas'), color: '--chart-2', valores: r.completed },
    ],
    [r],
  );
  const tiempo: Serie[] = useMemo(() => [{ nombre: t('Tiempo'), color: '--chart-1', valores: r.tracked }], [r]);
  const jornada: Serie[] = useMemo(() => {
    const list: Serie[] = [{ nombre: t('Jornada'), color: '--chart-1', valores: r.workday }];
    if (r.hasSchedule) list.push({ nombre: t('Horario'), color: '--chart-2', valores: r.planned });
    return list;
  }, [r]);

  return (
    <>
      <div className="report-stats">
        <Stat titulo={t('Completadas')} valor={contar(r.totals.completed)} pista={enDias} />
        <Stat titulo={t('Creadas')} valor={contar(r.totals.created)} pista={enDias} />
        <Stat
          titulo={t('Saldo')}
          valor={`${saldo > 0 ? '+' : ''}${contar(saldo)}`}
          pista={t(saldo >= 0 ? 'cierras más de lo que abres' : 'se acumula trabajo')}
          tono={saldo >= 0 ? 'good' : 'bad'}
        />
        <Stat
          titulo={t('Tiempo registrado')}
          valor={formatoTiempo(r.totals.trackedMs)}
          pista={
            r.totals.trackedMs > 0
              ? t('{horas} por día activo', {
                  horas: formatoTiempo(r.totals.trackedMs / Math.max(1, r.totals.activeBuckets)),
                })
              : t('usa el cronómetro para llenarlo')
          }
        />
      </div>

      <Section
        titulo={t('Ritmo y cumplimiento')}
        pista={t('Si cierras al mismo ritmo que abres, y si llegas a las fechas.')}
        className="is-pace"
      >
        <Card titulo={t('Creadas y completadas')} pista={r.days === 90 ? t('Agrupado por semana.') : undefined}>
          <ColumnChart titulo={t('Creadas y completadas')} etiquetas={etiquetas} series={ritmo} formato={contar} />
        </Card>
        <Card titulo={t('Fechas límite')} pista={t('Solo cuentan las actividades con fecha dentro del periodo.')}>
          <Deadlines d={r.deadlines} />
        </Card>
      </Section>

      <Section titulo={t('Estado del trabajo')} pista={t('Foto de ahora mismo, con las actividades abiertas.')}>
        <Card titulo={t('Por estado')}>
          <Ranked
            titulo={t('Por estado')}
            entries={r.byStatus}
            nombre={(e) => (e.kind === 'none' ? t('Sin estado') : statusName({ id: e.id ?? '', name: e.label }))}
            formato={contar}
          />
        </Card>
        <Card titulo={t('Por prioridad')}>
          <Ranked
            titulo={t('Por prioridad')}
            entries={r.byPriority}
            nombre={(e) => (e.kind === 'none' ? t('Sin prioridad') : t(ETIQUETA_PRIORIDAD[e.label as Priority]))}
            color={(e) => (e.kind === 'item' ? `var(--priority-${e.label})` : null)}
            formato={contar}
          />
        </Card>
        <Card titulo={t('Por tag')}>
          <Ranked
            titulo={t('Por tag')}
            entries={r.byTag}
            nombre={(e) => e.label}
            formato={contar}
            vacio={t('Ninguna actividad abierta tiene tags.')}
          />
        </Card>
        <Card titulo={t('Por bloque')}>
          <Ranked
            titulo={t('Por bloque')}
            entries={r.byBlock}
            nombre={(e) => (e.kind === 'none' ? t('Sin bloque') : e.label)}
            formato={contar}
          />
        </Card>
        <Card
          titulo={t('Antigüedad')}
          pista={t('Cuánto llevan abiertas. Es una escala, de lo más nuevo a lo más viejo.')}
        >
          <Age age={r.age} />
        </Card>
        <Card titulo={t('Sin tocar hace más de 2 semanas')} pista={t('Candidatas a cerrar, delegar o replantear.')}>
          {r.untouched.length === 0 ? (
            <p className="report-empty">{t('Nada olvidado. Bien ahí.')}</p>
          ) : (
            <ul className="report-untouched">
              {r.untouched.map((u) => (
                <li key={u.id}>
                  <Tooltip text={u.text}>
                    <span className="report-label">{u.text}</span>
                  </Tooltip>
                  <span className="report-value tabular">
                    {contar(u.days)} {t('días')}
                  </span>
                </li>
              ))}
            </ul>
          )}
        </Card>
      </Section>

      <Section
        titulo={t('Dónde se va el tiempo')}
        pista={t('Sale del cronómetro de cada actividad, repartido por el día real en que corrió.')}
      >
        {r.totals.trackedMs === 0 ? (
          <p className="report-empty report-wide">
            {t(
              'Todavía no hay tiempo registrado en este periodo. Se llena solo conforme uses el cronómetro de las actividades.',
            )}
          </p>
        ) : (
          <>
            <Card titulo={t('Horas por día')} className="report-wide">
              <ColumnChart
                titulo={t('Horas por día')}
                etiquetas={etiquetas}
                series={tiempo}
                formato={formatoTiempo}
                escala={3_600_000}
              />
            </Card>
            <Card titulo={t('Por tag')} pista={t('Una actividad con varios tags suma entera en cada uno.')}>
              <Ranked
                titulo={t('Por tag')}
                entries={r.timeByTag}
                nombre={(e) => (e.kind === 'none' ? t('Sin tag') : e.label)}
                formato={formatoTiempo}
              />
            </Card>
            <Card titulo={t('Actividades con más tiempo')}>
              <Ranked
                titulo={t('Actividades con más tiempo')}
                entries={r.timeByActivity}
                nombre={(e) => (e.kind === 'deleted' ? t('Actividad eliminada') : e.label)}
                formato={formatoTiempo}
              />
            </Card>
          </>
        )}
      </Section>

      <Section titulo={t('Jornada')} pista={t('Horas de check-in a check-out, de toda la cuenta.')}>
        {!r.hasAttendance ? (
          <p className="report-empty report-wide">{t('Aún no has registrado jornadas.')}</p>
        ) : (
          <Card
            titulo={t('Horas por día')}
            className="report-wide"
            pista={
              r.workdayLeftOut > 0
                ? t(
                    'Se dejaron fuera {n} jornada(s) de más de 16 h: son check-outs olvidados, y promediarlas daría días de 24 h.',
                    { n: r.workdayLeftOut },
                  )
                : undefined
            }
          >
            <ColumnChart
              titulo={t('Horas por día')}
              etiquetas={etiquetas}
              series={jornada}
              formato={formatoTiempo}
              escala={3_600_000}
            />
          </Card>
        )}
      </Section>
    </>
  );
}

function Stat({ titulo, valor, pista, tono }: { titulo: string; valor: string; pista: string; tono?: 'good' | 'bad' }) {
  return (
    <div className={`report-stat ${tono ? `is-${tono}` : ''}`}>
      <span className="report-stat-title">{titulo}</span>
      <strong className="report-stat-value tabular">{valor}</strong>
      <span className="report-stat-hint">{pista}</span>
    </div>
  );
}

function Section({
  titulo,
  pista,
  className,
  children,
}: {
  titulo: string;
  pista: string;
  className?: string;
  children: ReactNode;
}) {
  return (
    <section className={`report-section ${className ?? ''}`} aria-label={titulo}>
      <header className="report-section-head">
        <h2 className="report-section-title">{titulo}</h2>
        <p className="report-section-hint">{pista}</p>
      </header>
      <div className="report-cards">{children}</div>
    </section>
  );
}

function Card({
  titulo,
  pista,
  className,
  children,
}: {
  titulo: string;
  pista?: string;
  className?: string;
  children: ReactNode;
}) {
  return (
    <div className={`report-card ${className ?? ''}`}>
      <h3 className="report-card-title">{titulo}</h3>
      {pista && <p className="report-card-hint">{pista}</p>}
      {children}
    </div>
  );
}

function Deadlines({ d }: { d: ReportSeries['deadlines'] }) {
  const total = d.onTime + d.late + d.overdueOpen;
  if (total === 0) return <p className="report-empty">{t('Ninguna actividad con fecha límite en este periodo.')}</p>;
  const partes = [
    { nombre: t('A tiempo'), valor: d.onTime, clase: 'is-good' },
    { nombre: t('Tarde'), valor: d.late, clase: 'is-warning' },
    { nombre: t('Vencidas sin cerrar'), valor: d.overdueOpen, clase: 'is-bad' },
  ];
  return (
    <div className="report-deadlines">
      <div className="report-deadline-bar" aria-hidden="true">
        {partes
          .filter((p) => p.valor > 0)
          .map((p) => (
            <span key={p.clase} className={`report-deadline-part ${p.clase}`} style={{ flexGrow: p.valor }} />
          ))}
      </div>
      <ul className="report-legend">
        {partes.map((p) => (
          <li key={p.clase} className="report-legend-item" data-part={p.clase}>
            <span className={`report-swatch ${p.clase}`} aria-hidden="true" />
            <span className="report-label">{p.nombre}</span>
            <span className="report-value tabular">{contar(p.valor)}</span>
            <span className="report-share tabular">{porcentaje(p.valor, total)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

function Ranked({
  titulo,
  entries,
  nombre,
  color,
  formato,
  vacio,
  pasos,
}: {
  titulo: string;
  entries: RankedEntry[];
  nombre: (e: RankedEntry) => string;
  color?: (e: RankedEntry) => string | null;
  formato: (v: number) => string;
  vacio?: string;
  /** The ordinal step of each row's bar, for scales. */
  pasos?: boolean;
}) {
  if (entries.length === 0) return <p className="report-empty">{vacio ?? t('Sin datos en este periodo.')}</p>;
  const max = Math.max(...entries.map((e) => e.value), 1);
  return (
    <ul className="report-ranked" aria-label={titulo}>
      {entries.map((e, i) => {
        const label = e.kind === 'other' ? t('Otros') : nombre(e);
        const dot = color ? color(e) : e.color;
        return (
          <li key={`${e.kind}-${e.id ?? e.label}-${i}`} className="report-ranked-row">
            {dot ? (
              <span className="dot" style={{ background: dot }} aria-hidden="true" />
            ) : (
              <span className="dot-space" />
            )}
            <Tooltip text={label}>
              <span className="report-label">{label}</span>
            </Tooltip>
            <span className="report-bar-track" aria-hidden="true">
              <span
                className={`report-bar ${pasos ? `is-step-${i + 1}` : ''}`}
                style={{ width: `${Math.max(2, (e.value / max) * 100)}%` }}
              />
            </span>
            <span className="report-value tabular">{formato(e.value)}</span>
          </li>
        );
      })}
    </ul>
  );
}

function Age({ age }: { age: ReportSeries['age'] }) {
  const max = Math.max(...age, 1);
  return (
    <ul className="report-ranked" aria-label={t('Antigüedad')}>
      {age.map((n, i) => (
        <li key={EDADES[i]} className="report-ranked-row">
          <span className="dot-space" />
          <span className="report-label">{t(EDADES[i])}</span>
          <span className="report-bar-track" aria-hidden="true">
            <span className={`report-bar is-step-${i + 1}`} style={{ width: `${Math.max(2, (n / max) * 100)}%` }} />
          </span>
          <span className="report-value tabular">{contar(n)}</span>
        </li>
      ))}
    </ul>
  );
}
