import type { ReactNode } from 'react';

/**
 * One section of the detail's body: a heading (with an optional count or progress beside it)
 * and its content. Its id is where the section index scrolls to.
 */
export function DetailSection({
  id,
  title,
  aside,
  children,
}: {
  id: string;
  title: string;
  aside?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <section id={id} className="detail-section" aria-labelledby={`${id}-title`}>
      <div className="detail-section-header">
        <h2 id={`${id}-title`} className="detail-section-title">
          {title}
        </h2>
        {aside}
      </div>
      {children}
    </section>
  );
}
