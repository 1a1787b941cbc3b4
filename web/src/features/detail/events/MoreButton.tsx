import { t } from "../../../i18n";

// "展开更多": shows the next part of a capped text or list.
export function MoreButton({ onClick, rest }: { onClick: () => void; rest?: string }) {
  return (
    <button type="button" className="ev-more" onClick={onClick}>
      {t("展开更多")}
      {rest ? <span className="ev-more-rest">{rest}</span> : null}
    </button>
  );
}
