// A radio group drawn as a column of option cards, each with a title and a detail line: the
// native radios give arrow-key movement, one tab stop and the checked state for free. The
// group is named by its visible legend.

import { useId } from 'react';

export interface Option<T extends string> {
  value: T;
  title: string;
  detail: string;
  /** Drawn in the danger colour (a choice that destroys something). */
  danger?: boolean;
}

export function OptionGroup<T extends string>({
  legend,
  options,
  value,
  onChange,
  disabled,
}: {
  legend: string;
  options: readonly Option<T>[];
  value: T;
  onChange: (value: T) => void;
  disabled?: boolean;
}) {
  const name = useId();
  return (
    <fieldset className="option-group" disabled={disabled}>
      <legend className="field-label">{legend}</legend>
      {options.map((option) => (
        <label
          key={option.value}
          className={['option-card', option.danger && 'is-danger', value === option.value && 'is-checked']
            .filter(Boolean)
            .join(' ')}
        >
          <input
            type="radio"
            className="option-radio"
            name={name}
            value={option.value}
            checked={value === option.value}
            onChange={() => onChange(option.value)}
          />
          <span className="option-text">
            <span className="option-title">{option.title}</span>
            <span className="option-detail">{option.detail}</span>
          </span>
        </label>
      ))}
    </fieldset>
  );
}
