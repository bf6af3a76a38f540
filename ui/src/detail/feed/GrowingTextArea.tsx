import { forwardRef, useLayoutEffect, useRef, type TextareaHTMLAttributes } from 'react';

interface Props extends Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, 'value'> {
  value: string;
}

/** A text box that grows with its text (up to the height its style allows) instead of scrolling. */
export const GrowingTextArea = forwardRef<HTMLTextAreaElement, Props>(function GrowingTextArea(
  { value, className, ...rest },
  forwarded,
) {
  const own = useRef<HTMLTextAreaElement | null>(null);
  useLayoutEffect(() => {
    const box = own.current;
    if (!box) return;
    box.style.height = 'auto';
    box.style.height = `${box.scrollHeight}px`;
  }, [value]);
  return (
    <textarea
      ref={(node) => {
        own.current = node;
        if (typeof forwarded === 'function') forwarded(node);
        else if (forwarded) forwarded.current = node;
      }}
      rows={1}
      value={value}
      className={`growing-text ${className ?? ''}`}
      {...rest}
    />
  );
});

/** Cmd+Enter on macOS, Ctrl+Enter elsewhere: both are accepted everywhere. */
export function isSendKey(event: { key: string; ctrlKey: boolean; metaKey: boolean }): boolean {
  return event.key === 'Enter' && (event.ctrlKey || event.metaKey);
}
