// A column chart of one or more series per bucket, drawn by Chart.js on a canvas and themed
// from the design tokens of the current mode. Its numbers are also in a table that assistive
// tools read (the canvas itself is one image with the chart's title).

import {
  BarController,
  BarElement,
  CategoryScale,
  Chart,
  Legend,
  LinearScale,
  Tooltip as ChartTooltip,
  type ChartConfiguration,
} from 'chart.js';
import { useEffect, useId, useRef } from 'react';
import { useAppearance } from '../appearance/AppearanceProvider';
import { t } from '../i18n/translate';

Chart.register(BarController, BarElement, CategoryScale, LinearScale, ChartTooltip, Legend);

export interface Serie {
  nombre: string;
  /** A colour token of the charts, e.g. `--chart-1`. */
  color: string;
  valores: number[];
}

interface Props {
  titulo: string;
  etiquetas: string[];
  series: Serie[];
  formato: (valor: number) => string;
  /** How values are scaled on the axis (hours for times). */
  escala?: number;
}

function token(name: string): string {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

export function ColumnChart({ titulo, etiquetas, series, formato, escala = 1 }: Props) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const { modo } = useAppearance();
  const tablaId = useId();

  useEffect(() => {
    if (!canvas.current) return;
    const texto = token('--text-secondary');
    const guia = token('--border-subtle');
    const fuente = token('--font-ui');
    // One label in every k-th bucket, k = buckets ÷ 7 rounded up, from the first.
    const paso = Math.max(1, Math.ceil(etiquetas.length / 7));
    const config: ChartConfiguration<'bar'> = {
      type: 'bar',
      data: {
        labels: etiquetas,
        datasets: series.map((s) => ({
          label: s.nombre,
          data: s.valores.map((v) => v / escala),
          backgroundColor: token(s.color),
          borderRadius: { topLeft: 3, topRight: 3 },
          borderSkipped: 'bottom',
          categoryPercentage: 0.62,
          barPercentage: 0.92,
          minBarLength: 0,
        })),
      },
      options: {
        animation: false,
        maintainAspectRatio: false,
        responsive: true,
        interaction: { mode: 'index', intersect: false },
        scales: {
          x: {
            grid: { display: false },
            border: { color: guia },
            ticks: {
              color: texto,
              font: { family: fuente, size: 11 },
              autoSkip: false,
              maxRotation: 0,
              callback: (_value, index) => (index % paso === 0 ? etiquetas[index] : ''),
            },
          },
          y: {
            beginAtZero: true,
            suggestedMax: 1 / escala,
            grid: { color: guia },
            border: { display: false },
            ticks: { color: texto, font: { family: fuente, size: 11 }, maxTicksLimit: 5 },
          },
        },
        plugins: {
          legend: {
            display: series.length > 1,
            position: 'bottom',
            labels: { color: texto, font: { family: fuente, size: 12 }, boxWidth: 10, boxHeight: 10 },
          },
          tooltip: {
            callbacks: {
              label: (item) =>
                `${item.dataset.label ?? ''}: ${formato(series[item.datasetIndex].valores[item.dataIndex])}`,
            },
          },
        },
      },
    };
    const chart = new Chart(canvas.current, config);
    return () => chart.destroy();
  }, [etiquetas, series, formato, escala, modo]);

  return (
    <figure className="report-chart">
      <div className="report-chart-box">
        <canvas ref={canvas} role="img" aria-label={titulo} aria-describedby={tablaId} />
      </div>
      <table id={tablaId} className="visually-hidden">
        <caption>{titulo}</caption>
        <thead>
          <tr>
            <th scope="col">{t('Periodo')}</th>
            {series.map((s) => (
              <th key={s.nombre} scope="col">
                {s.nombre}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {etiquetas.map((etiqueta, i) => (
            <tr key={`${etiqueta}-${i}`}>
              <th scope="row">{etiqueta}</th>
              {series.map((s) => (
                <td key={s.nombre}>{formato(s.valores[i] ?? 0)}</td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </figure>
  );
}
