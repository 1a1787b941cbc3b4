// Texts of the live conversation beyond the base catalogue.
import { registerMessages } from "../../i18n";

export const msgWorkspaceMissing = "此会话的工作目录不在本机，无法继续：";
export const msgPermissionMode = "权限模式";

registerMessages({
  en: {
    [msgWorkspaceMissing]: "This session's working folder is not on this machine, so it cannot be continued: ",
    [msgPermissionMode]: "Permission mode",
  },
  ja: {
    [msgWorkspaceMissing]: "このセッションの作業フォルダーはこのマシンにないため、続行できません：",
    [msgPermissionMode]: "権限モード",
  },
  es: {
    [msgWorkspaceMissing]: "La carpeta de trabajo de esta sesión no está en este equipo; no se puede continuar: ",
    [msgPermissionMode]: "Modo de permisos",
  },
  ko: {
    [msgWorkspaceMissing]: "이 세션의 작업 폴더가 이 컴퓨터에 없어 계속할 수 없습니다: ",
    [msgPermissionMode]: "권한 모드",
  },
});
