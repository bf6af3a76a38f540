import { forwardRef, type ButtonHTMLAttributes } from 'react';
import { Tooltip } from './Tooltip';

interface Props extends ButtonHTMLAttributes<HTMLButtonElement> {
  /** The hover text; none when null. */
  tooltip: string | null;
  tooltipSide?: 'top' | 'right' | 'bottom' | 'left';
}

/**
 * A button with visible content and a hover text. It forwards its ref and props to the
 * button, so a pop-up or menu trigger can wrap it.
 */
export const TooltipButton = forwardRef<HTMLButtonElement, Props>(function TooltipButton(
  { tooltip, tooltipSide, children, ...rest },
  ref,
) {
  return (
    <Tooltip text={tooltip} side={tooltipSide}>
      <button ref={ref} type="button" {...rest}>
        {children}
      </button>
    </Tooltip>
  );
});
