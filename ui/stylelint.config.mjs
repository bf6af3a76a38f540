// Style sheet checks. The desktop window embeds Chromium 102, so every CSS feature must exist
// there (browserslist in package.json): no :has(), no nesting, no container queries. Colours
// and sizes are written once, in the design tokens; component style sheets use the tokens.
export default {
  extends: ['stylelint-config-standard'],
  plugins: ['stylelint-no-unsupported-browser-features'],
  rules: {
    'plugin/no-unsupported-browser-features': [true, { severity: 'error', ignorePartialSupport: true }],
    'selector-pseudo-class-no-unknown': true,
    // Nesting does not exist in Chromium 102: every rule is written out flat.
    'max-nesting-depth': [0, { ignoreAtRules: ['media', 'supports'] }],
    'selector-disallowed-list': [['/:has\\(/'], { message: ':has() does not exist in Chromium 102' }],
    'at-rule-disallowed-list': [['container'], { message: 'container queries do not exist in Chromium 102' }],
    'property-disallowed-list': [['container', 'container-type', 'container-name']],
    // Class names and custom properties follow the interface's own words.
    'selector-class-pattern': null,
    'custom-property-pattern': null,
    'keyframes-name-pattern': null,
    'no-descending-specificity': null,
    'color-hex-length': null,
    'alpha-value-notation': null,
    'color-function-notation': null,
    'value-keyword-case': null,
    'media-feature-range-notation': null,
    'declaration-empty-line-before': null,
    'custom-property-empty-line-before': null,
    'selector-not-notation': null,
  },
  overrides: [
    {
      // Only the token sheets and the generated appearance sheet hold literal colours.
      files: ['src/**/*.css'],
      rules: {
        'color-no-hex': true,
        'color-named': 'never',
        'function-disallowed-list': ['rgb', 'rgba', 'hsl', 'hsla'],
      },
    },
    {
      files: ['src/styles/tokens.css', 'src/appearance/*.css'],
      rules: { 'color-no-hex': null, 'function-disallowed-list': null },
    },
  ],
};
