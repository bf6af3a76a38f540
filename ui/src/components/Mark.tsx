// The application's mark, drawn inline so nothing is fetched: a rounded tile holding an
// accent ring with a tick. The dark variant sits on light surfaces, the light one on dark.

export function Mark({ variant }: { variant: 'dark' | 'light' }) {
  const tile = variant === 'dark' ? 'var(--mark-dark)' : 'var(--mark-light)';
  const tick = variant === 'dark' ? 'var(--mark-light)' : 'var(--mark-dark)';
  return (
    <svg className="brand-mark" viewBox="0 0 32 32" aria-hidden="true" data-variant={variant}>
      <rect x="1" y="1" width="30" height="30" rx="9" fill={tile} />
      <circle cx="16" cy="16" r="8.5" fill="none" stroke="var(--accent)" strokeWidth="3" />
      <path
        d="M12.2 16.3l2.6 2.6 5-5.4"
        fill="none"
        stroke={tick}
        strokeWidth="2.6"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}
