// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';
import { useOwnedState } from './useOwnedState';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('state owned by the record a reused element shows', () => {
  it('reads as initial once the element shows another record, and a late setter cannot reopen it', () => {
    const host = document.createElement('div');
    const root = createRoot(host);
    let setters: Record<string, (open: boolean) => void> = {};
    function Row({ owner }: { owner: string }) {
      const [open, setOpen] = useOwnedState(owner, false);
      setters = { ...setters, [owner]: setOpen };
      return <span>{open ? 'open' : 'closed'}</span>;
    }
    const show = (owner: string) => act(() => root.render(<Row owner={owner} />));

    show('a');
    act(() => setters.a(true));
    expect(host.textContent).toBe('open');
    // The element now shows "b": a's open menu is not b's.
    show('b');
    expect(host.textContent).toBe('closed');
    // A pop-up still holding a's setter answers late: it belongs to a, not to what is shown.
    act(() => setters.a(true));
    expect(host.textContent).toBe('closed');
    act(() => setters.b(true));
    expect(host.textContent).toBe('open');
    show('a');
    expect(host.textContent).toBe('closed');
    act(() => root.unmount());
  });
});
