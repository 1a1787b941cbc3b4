import { t } from "../../i18n";
import { IconFilter } from "../../shared/icons";
import type { ToolCategory } from "./model";
import { Popover } from "./Popover";
import { TOOL_CATEGORIES } from "./rows";

// Which tool categories the timeline shows: one checkbox each, plus "全选"
// (show all) and "清空" (show none). Native controls, so Tab and Space work.
export function ToolFilterMenu({
  hidden,
  onChange,
}: {
  hidden: ReadonlySet<ToolCategory>;
  onChange: (hidden: ReadonlySet<ToolCategory>) => void;
}) {
  const label = t("筛选显示的工具");
  return (
    <Popover
      label={t("显示工具")}
      triggerLabel={label}
      triggerClassName={`icon-btn dt-filter-btn${hidden.size > 0 ? " is-active" : ""}`}
      align="right"
      trigger={
        <>
          <IconFilter size={16} />
          {hidden.size > 0 && <span className="dt-filter-count">{TOOL_CATEGORIES.length - hidden.size}</span>}
        </>
      }
    >
      <div className="dt-filter-actions">
        <button type="button" className="btn" onClick={() => onChange(new Set())}>
          {t("全选")}
        </button>
        <button type="button" className="btn" onClick={() => onChange(new Set(TOOL_CATEGORIES))}>
          {t("清空")}
        </button>
      </div>
      <fieldset className="dt-filter-list">
        <legend className="visually-hidden">{t("工具")}</legend>
        {TOOL_CATEGORIES.map((c) => (
          <label key={c} className="dt-filter-item">
            <input
              type="checkbox"
              checked={!hidden.has(c)}
              onChange={(e) => {
                const next = new Set(hidden);
                if (e.target.checked) next.delete(c);
                else next.add(c);
                onChange(next);
              }}
            />
            <span>{c}</span>
          </label>
        ))}
      </fieldset>
    </Popover>
  );
}
