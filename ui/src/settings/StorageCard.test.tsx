// @vitest-environment jsdom
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { StorageCard } from './StorageCard';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const session = vi.hoisted(() => ({ isSignedIn: true }));
const storageUsage = vi.hoisted(() => vi.fn());
const diskUsage = vi.hoisted(() => vi.fn());
vi.mock('../account/SyncProvider', () => ({ useSync: () => session }));
vi.mock('../work/storage/api', () => ({ storageUsage }));
vi.mock('../platform/api', () => ({ attachmentsDiskUsage: diskUsage }));

let root: Root | null = null;
let host: HTMLElement | null = null;

async function render(): Promise<HTMLElement> {
  host = document.createElement('div');
  document.body.append(host);
  const client = new QueryClient();
  act(() => {
    root = createRoot(host as HTMLElement);
    root.render(
      <QueryClientProvider client={client}>
        <StorageCard />
      </QueryClientProvider>,
    );
  });
  await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
  return host;
}

beforeEach(() => {
  session.isSignedIn = true;
  storageUsage.mockReset();
  diskUsage.mockReset().mockResolvedValue(1500);
});

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  root = host = null;
});

describe('the storage card', () => {
  it('without an account shows only this device and asks the service nothing', async () => {
    session.isSignedIn = false;
    const card = await render();
    expect(card.textContent).not.toContain('Nube (sincronizado)');
    expect(card.textContent).toContain('En este dispositivo');
    expect(card.textContent).toContain('Sin cuenta no hay nube');
    expect(storageUsage).not.toHaveBeenCalled();
  });

  it('says when the cloud is full', async () => {
    storageUsage.mockResolvedValue({ cloud_used_bytes: 1_000_000, cloud_quota_bytes: 1_000_000 });
    const card = await render();
    expect(card.textContent).toContain(
      '100% de 1 MB — sin espacio: los archivos nuevos se quedarán solo en este dispositivo',
    );
    expect(card.querySelector('.storage-meter.is-full')).not.toBeNull();
  });

  it('shows the failed cloud request with a retry that asks for both figures again', async () => {
    storageUsage.mockRejectedValueOnce(new Error('No se pudo conectar con el servidor.'));
    const card = await render();
    expect(card.querySelector('[role="alert"]')?.textContent).toContain('No se pudo consultar tu espacio en la nube.');
    expect(card.querySelector('.storage-figure')?.textContent).toBe('—');

    storageUsage.mockResolvedValue({ cloud_used_bytes: 0, cloud_quota_bytes: 0 });
    const retry = [...card.querySelectorAll('button')].find((b) => b.textContent === 'Reintentar');
    act(() => retry?.click());
    await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(card.querySelector('[role="alert"]')).toBeNull();
    expect(card.textContent).toContain('0% de 0 bytes');
    expect(card.querySelector('.storage-meter.is-ok')).not.toBeNull();
    expect(diskUsage).toHaveBeenCalledTimes(2);
  });
});
