// Dashboard texts beyond the base catalogue.
import { registerMessages } from "../../i18n";

registerMessages({
  en: { 合计: "Total", 峰值: "Peak", 打开会话: "Open session" },
  ja: { 合计: "合計", 峰值: "ピーク", 打开会话: "セッションを開く" },
  es: { 合计: "Total", 峰值: "Pico", 打开会话: "Abrir sesión" },
  ko: { 合计: "합계", 峰值: "최고", 打开会话: "세션 열기" },
});
