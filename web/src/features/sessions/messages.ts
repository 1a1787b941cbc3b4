// Texts of the session list beyond the base catalogue, keyed by the Chinese
// text the components pass to t(). "{dir}" stands for the projects folder.
import { registerMessages } from "../../i18n";

registerMessages({
  en: {
    排序: "Sort",
    还没有会话: "No sessions yet",
    "在 {dir} 中没有找到会话。": "No sessions found in {dir}.",
    "使用 -dir <文件夹> 启动 ledgerlight，可读取其他 projects 文件夹。": "Start ledgerlight with -dir <folder> to read another projects folder.",
    重新扫描: "Rescan",
  },
  ja: {
    排序: "並べ替え",
    还没有会话: "セッションはまだありません",
    "在 {dir} 中没有找到会话。": "{dir} にセッションが見つかりません。",
    "使用 -dir <文件夹> 启动 ledgerlight，可读取其他 projects 文件夹。":
      "別の projects フォルダーを読み込むには、-dir <フォルダー> を付けて ledgerlight を起動してください。",
    重新扫描: "再スキャン",
  },
  es: {
    排序: "Ordenar",
    还没有会话: "Aún no hay sesiones",
    "在 {dir} 中没有找到会话。": "No se encontraron sesiones en {dir}.",
    "使用 -dir <文件夹> 启动 ledgerlight，可读取其他 projects 文件夹。": "Inicia ledgerlight con -dir <carpeta> para leer otra carpeta de proyectos.",
    重新扫描: "Volver a escanear",
  },
  ko: {
    排序: "정렬",
    还没有会话: "아직 세션이 없습니다",
    "在 {dir} 中没有找到会话。": "{dir}에서 세션을 찾지 못했습니다.",
    "使用 -dir <文件夹> 启动 ledgerlight，可读取其他 projects 文件夹。": "다른 projects 폴더를 읽으려면 -dir <폴더> 옵션으로 ledgerlight를 시작하세요.",
    重新扫描: "다시 스캔",
  },
});
