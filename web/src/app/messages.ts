// Texts of the page frame beyond the base catalogue.
import { registerMessages } from "../i18n";

registerMessages({
  en: { 页面渲染出错: "Something went wrong while drawing the page", 重新加载: "Reload" },
  ja: { 页面渲染出错: "ページの表示中にエラーが発生しました", 重新加载: "再読み込み" },
  es: { 页面渲染出错: "Algo falló al mostrar la página", 重新加载: "Recargar" },
  ko: { 页面渲染出错: "페이지를 표시하는 중 오류가 발생했습니다", 重新加载: "다시 불러오기" },
});
