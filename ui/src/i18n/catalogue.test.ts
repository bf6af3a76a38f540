import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import { EN } from './en';

const SRC = fileURLToPath(new URL('..', import.meta.url));
const TRANSLATE = /(^|\/)i18n\/translate$|^\.\/translate$/;

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

/** The literal texts an argument can be: both branches of a conditional, nothing for a variable. */
function literals(node: ts.Expression | undefined): string[] {
  if (!node) return [];
  if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) return [node.text];
  if (ts.isParenthesizedExpression(node)) return literals(node.expression);
  if (ts.isConditionalExpression(node)) return [...literals(node.whenTrue), ...literals(node.whenFalse)];
  return [];
}

/**
 * Every catalogue key a source file asks for with a literal: the text of `t` and of `clave`
 * (a label translated later), both texts of `tn`, and `context|text` of `tc`, under whatever
 * local names the file imports them as.
 */
function keysOf(path: string, text = readFileSync(path, 'utf8')): { key: string; where: string }[] {
  const file = ts.createSourceFile(path, text, ts.ScriptTarget.Latest, true);
  const names = new Map<string, string>();
  for (const statement of file.statements) {
    if (!ts.isImportDeclaration(statement) || !ts.isStringLiteral(statement.moduleSpecifier)) continue;
    if (!TRANSLATE.test(statement.moduleSpecifier.text)) continue;
    const bindings = statement.importClause?.namedBindings;
    if (!bindings || !ts.isNamedImports(bindings)) continue;
    for (const spec of bindings.elements) names.set(spec.name.text, (spec.propertyName ?? spec.name).text);
  }
  const found: { key: string; where: string }[] = [];
  const visit = (node: ts.Node): void => {
    if (ts.isCallExpression(node) && ts.isIdentifier(node.expression)) {
      const fn = names.get(node.expression.text);
      const args = node.arguments;
      let keys: string[] = [];
      if (fn === 't' || fn === 'clave') keys = literals(args[0]);
      else if (fn === 'tn') keys = [...literals(args[1]), ...literals(args[2])];
      else if (fn === 'tc') {
        const texts = literals(args[1]);
        keys = literals(args[0]).flatMap((context) => texts.map((text) => `${context}|${text}`));
      }
      const { line } = file.getLineAndCharacterOfPosition(node.getStart());
      for (const key of keys) found.push({ key, where: `${relative(SRC, path)}:${line + 1}` });
    }
    ts.forEachChild(node, visit);
  };
  visit(file);
  return found;
}

const placeholders = (text: string) => [...new Set(text.match(/\{[a-zA-Z_]+\}/g))].sort();

describe('collecting the texts a source draws', () => {
  it('finds the literal texts of t, clave, tn and tc under their imported names, and nothing else', () => {
    const source = `
      import { clave, t, tc as enContexto, tn } from '../i18n/translate';
      const label = cond ? t('Uno') : t(otro);
      export const View = () => <p title={t(cond ? 'Dos' : 'Tres', { n })}>{tn(n, '1 cosa', \`{n} cosas\`)}</p>;
      enContexto('status', 'Inicio');
      other.t('No');
      tc('no', 'importado');
      const ETIQUETAS = { low: clave('Baja') };
    `;
    expect(keysOf(join(SRC, 'x/View.tsx'), source)).toEqual([
      { key: 'Uno', where: 'x/View.tsx:3' },
      { key: 'Dos', where: 'x/View.tsx:4' },
      { key: 'Tres', where: 'x/View.tsx:4' },
      { key: '1 cosa', where: 'x/View.tsx:4' },
      { key: '{n} cosas', where: 'x/View.tsx:4' },
      { key: 'status|Inicio', where: 'x/View.tsx:5' },
      { key: 'Baja', where: 'x/View.tsx:8' },
    ]);
  });
});

describe('the English catalogue', () => {
  it('has every text the interface draws', () => {
    const missing = sources(SRC)
      .flatMap((path) => keysOf(path))
      .filter(({ key }) => !Object.prototype.hasOwnProperty.call(EN, key))
      .map(({ key, where }) => `${where}  ${JSON.stringify(key)}`);
    expect(missing, 'texts drawn but missing from en.ts').toEqual([]);
  });

  it('keeps the placeholders of each Spanish text in its English text', () => {
    const mismatched = Object.entries(EN)
      .filter(([es, english]) => placeholders(es).join() !== placeholders(english).join())
      .map(([es, english]) => `${es} → ${english}`);
    expect(mismatched).toEqual([]);
  });

  it('tells apart texts that differ only in their ellipsis', () => {
    expect([EN['Nuevo bloque'], EN['Nuevo bloque…']]).toEqual(['New block', 'New block…']);
  });
});
