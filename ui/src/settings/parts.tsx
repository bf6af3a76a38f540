// The pieces every settings section is made of: cards with an optional header and footer,
// rows (plain or pressable), a switch, and the result box under a card. Sections compose
// these instead of drawing their own, so every section spaces, aligns and focuses alike.

import * as RadixSwitch from '@radix-ui/react-switch';
import { useId } from 'react';
import type { ReactNode } from 'react';

export interface CardProps {
  title?: ReactNode;
  subtitle?: ReactNode;
  /** A control at the header's end (a button, a link). */
  action?: ReactNode;
  footer?: ReactNode;
  children?: ReactNode;
  /** Extra class names for a section's own layout inside the card. */
  className?: string;
}

/** A card of a settings section; named by its title for assistive technology. */
export function Card({ title, subtitle, action, footer, children, className }: CardProps) {
  const titleId = useId();
  return (
    <section className={className ? `card ${className}` : 'card'} aria-labelledby={title ? titleId : undefined}>
      {(title || subtitle || action) && (
        <header className="card-header settings-card-header">
          <div className="settings-card-heading">
            {title && (
              <h2 className="card-title" id={titleId}>
                {title}
              </h2>
            )}
            {subtitle && <p className="card-subtitle">{subtitle}</p>}
          </div>
          {action && <div className="settings-card-action">{action}</div>}
        </header>
      )}
      {children}
      {footer && <footer className="card-footer">{footer}</footer>}
    </section>
  );
}

/** The list of rows of a card. */
export function Rows({ children, label }: { children: ReactNode; label?: string }) {
  return (
    <div className="card-rows" role={label ? 'group' : undefined} aria-label={label}>
      {children}
    </div>
  );
}

export interface RowProps {
  /** An icon, mark or short code at the row's start. */
  lead?: ReactNode;
  title: ReactNode;
  /** A second, quieter line under the title. */
  detail?: ReactNode;
  /** A control or mark at the row's end. */
  trail?: ReactNode;
  /** When given, the whole row is one button. */
  onClick?: () => void;
  pressed?: boolean;
  disabled?: boolean;
  className?: string;
}

/**
 * A row of a card. Pressable rows are one button; rows with controls keep the controls
 * reachable on their own, so a row never nests interactive elements.
 */
export function Row({ lead, title, detail, trail, onClick, pressed, disabled, className }: RowProps) {
  const body = (
    <>
      {lead !== undefined && <span className="row-lead">{lead}</span>}
      <span className="row-text">
        <span className="row-title">{title}</span>
        {detail && <span className="row-detail">{detail}</span>}
      </span>
      {trail !== undefined && <span className="row-trail-slot">{trail}</span>}
    </>
  );
  const classes = className ? `card-row settings-row ${className}` : 'card-row settings-row';
  if (onClick) {
    return (
      <button type="button" className={classes} aria-pressed={pressed} disabled={disabled} onClick={onClick}>
        {body}
      </button>
    );
  }
  return <div className={classes}>{body}</div>;
}

export interface SwitchProps {
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
  /** The accessible name, when no visible label names the switch. */
  label?: string;
  labelledBy?: string;
  describedBy?: string;
  disabled?: boolean;
}

/** An on/off switch (role `switch`), operated by click, Space or Enter. */
export function Switch({ checked, onCheckedChange, label, labelledBy, describedBy, disabled }: SwitchProps) {
  return (
    <RadixSwitch.Root
      className="switch"
      checked={checked}
      onCheckedChange={onCheckedChange}
      aria-label={label}
      aria-labelledby={labelledBy}
      aria-describedby={describedBy}
      disabled={disabled}
    >
      <RadixSwitch.Thumb className="switch-thumb" />
    </RadixSwitch.Root>
  );
}

export type ResultTone = 'info' | 'success' | 'warning' | 'error';

/**
 * The box that tells the outcome of a card's action. Errors are announced at once;
 * the others politely.
 */
export function ResultBox({ tone, children, action }: { tone: ResultTone; children: ReactNode; action?: ReactNode }) {
  return (
    <div className={`notice settings-result is-${tone}`} role={tone === 'error' ? 'alert' : 'status'}>
      <span className="settings-result-text">{children}</span>
      {action && <span className="settings-result-action">{action}</span>}
    </div>
  );
}
