/** Glyph sizes in px: small marks, rows and menus, toolbars and navigation. */
export const ICONO = { chico: 12, fila: 16, barra: 20 } as const;
