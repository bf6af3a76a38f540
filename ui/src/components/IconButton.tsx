import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from 'react';
import { Tooltip } from './Tooltip';

interface Props extends ButtonHTMLAttributes<HTMLButtonElement> {
  /** The accessible name. */
  label: string;
  /** The hover text; the accessible name when absent. */
  tooltip?: string;
  tooltipSide?: 'top' | 'right' | 'bottom' | 'left';
  children: ReactNode;
}

/** A square button showing only a glyph; it always has an accessible name and a tooltip. */
export const IconButton = forwardRef<HTMLButtonElement, Props>(function IconButton(
  { label, tooltip, tooltipSide, className, children, ...rest },
  ref,
) {
  return (
    <Tooltip text={tooltip ?? label} side={tooltipSide}>
      <button ref={ref} type="button" aria-label={label} className={`icon-button ${className ?? ''}`} {...rest}>
        {children}
      </button>
    </Tooltip>
  );
});
