// The colours of the structure panel's rows.

/** The colour an edit starts from when the stored one is not a `#rrggbb` value. */
export const COLOR_POR_DEFECTO = '#64748b';

export function colorValido(color: string | null | undefined): color is string {
  return color != null && /^#[0-9a-fA-F]{6}$/.test(color);
}
