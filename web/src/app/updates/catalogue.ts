// The texts of the update screens and of the installer clean-up dialogs.
import { createFeatureCatalogue } from "@/i18n";

export const updatesCatalogue = createFeatureCatalogue({
  en: {
    "appUpdates.label": "Version and updates",
    "appUpdates.title": "App updates",
    "appUpdates.version": "Version {version}",
    "appUpdates.versionLoading": "Reading the installed version…",
    "appUpdates.description":
      "Free updates are available to everyone. Check for a newer version and install it when you're ready.",
    "appUpdates.checkForUpdates": "Check for updates",
    "appUpdates.checkAgain": "Check again",
    "appUpdates.checking": "Checking…",
    "appUpdates.latest": "You're using the latest available version.",
    "appUpdates.available": "Version {version} is ready to install.",
    "appUpdates.releaseNotes": "Release notes",
    "appUpdates.installAndRestart": "Install and restart",
    "appUpdates.installing": "Installing and restarting…",
    "appUpdates.installFailed": "The update couldn't be installed. Try again or use the download page.",
    "appUpdates.error.unavailable": "The signed update could not be verified. Try again later.",
    "appUpdates.error.unexpected": "Something unexpected happened. Try again.",
    "appUpdates.openDownloadPage": "Open download page",
    "appUpdates.openDownloadPageFailed": "Couldn't open the download page. Visit {address} in your browser",
    "appUpdates.automaticChecks": "Check for updates automatically",
    "appUpdates.notifications": "Show an update badge",
    "appUpdates.manualInstall":
      "The app checks at launch and every six hours. Downloading and restarting always require your action.",
    "appUpdates.savingPreferences": "Saving settings…",
    "appUpdates.retry": "Retry",
    "appUpdates.busy": "Wait for the current import, export or backup to finish before installing an update.",
  },
  ko: {
    "appUpdates.label": "버전과 업데이트",
    "appUpdates.title": "앱 업데이트",
    "appUpdates.version": "버전 {version}",
    "appUpdates.versionLoading": "설치된 버전을 확인하고 있어요…",
    "appUpdates.description":
      "모든 사용자가 앱 업데이트를 무료로 받을 수 있어요. 새 버전을 확인하고 원할 때 설치하세요.",
    "appUpdates.checkForUpdates": "업데이트 확인",
    "appUpdates.checkAgain": "다시 확인",
    "appUpdates.checking": "확인 중…",
    "appUpdates.latest": "현재 이용할 수 있는 최신 버전이에요.",
    "appUpdates.available": "{version} 버전을 설치할 수 있어요.",
    "appUpdates.releaseNotes": "업데이트 내용",
    "appUpdates.installAndRestart": "설치 후 다시 시작",
    "appUpdates.installing": "업데이트를 설치하고 다시 시작하고 있어요…",
    "appUpdates.installFailed": "업데이트를 설치하지 못했어요. 다시 시도하거나 다운로드 페이지를 이용해 주세요.",
    "appUpdates.error.unavailable": "서명된 업데이트를 확인하지 못했어요. 잠시 후 다시 시도해 주세요.",
    "appUpdates.error.unexpected": "문제가 발생했어요. 다시 시도해 주세요.",
    "appUpdates.openDownloadPage": "다운로드 페이지 열기",
    "appUpdates.openDownloadPageFailed": "다운로드 페이지를 열지 못했어요. 브라우저에서 {address}에 접속해 주세요",
    "appUpdates.automaticChecks": "업데이트 자동 확인",
    "appUpdates.notifications": "새 업데이트 표시",
    "appUpdates.manualInstall": "앱을 시작할 때와 6시간마다 확인해요. 다운로드와 재시작은 직접 선택해야 진행돼요.",
    "appUpdates.savingPreferences": "설정 저장 중…",
    "appUpdates.retry": "다시 시도",
    "appUpdates.busy": "가져오기, 내보내기 또는 백업이 끝나면 업데이트를 설치할 수 있어요.",
  },
  ja: {
    "appUpdates.label": "バージョンとアップデート",
    "appUpdates.title": "アプリのアップデート",
    "appUpdates.version": "バージョン {version}",
    "appUpdates.versionLoading": "インストール済みのバージョンを確認しています…",
    "appUpdates.description":
      "すべてのユーザーがアプリのアップデートを無料で利用できます。新しいバージョンを確認し、準備ができたらインストールしてください。",
    "appUpdates.checkForUpdates": "アップデートを確認",
    "appUpdates.checkAgain": "もう一度確認",
    "appUpdates.checking": "確認しています…",
    "appUpdates.latest": "利用できる最新バージョンを使用しています。",
    "appUpdates.available": "バージョン{version}をインストールできます。",
    "appUpdates.releaseNotes": "更新内容",
    "appUpdates.installAndRestart": "インストールして再起動",
    "appUpdates.installing": "インストールして再起動しています…",
    "appUpdates.installFailed":
      "アップデートをインストールできませんでした。もう一度試すか、ダウンロードページをご利用ください。",
    "appUpdates.error.unavailable":
      "署名付きアップデートを確認できませんでした。しばらくしてからもう一度お試しください。",
    "appUpdates.error.unexpected": "問題が発生しました。もう一度お試しください。",
    "appUpdates.openDownloadPage": "ダウンロードページを開く",
    "appUpdates.openDownloadPageFailed": "ダウンロードページを開けませんでした。ブラウザで{address}を開いてください",
    "appUpdates.automaticChecks": "アップデートを自動で確認",
    "appUpdates.notifications": "新しいアップデートを表示",
    "appUpdates.manualInstall":
      "起動時と6時間ごとに確認します。ダウンロードと再起動は、ご自身で選択したときに行われます。",
    "appUpdates.savingPreferences": "設定を保存中…",
    "appUpdates.retry": "再試行",
    "appUpdates.busy": "読み込み、書き出し、バックアップが完了するとアップデートをインストールできます。",
  },
});

export const installerCleanupCatalogue = createFeatureCatalogue({
  en: {
    title: "Move the installer to the Trash?",
    message:
      "Zadodad is installed. Eject the installation disk and move its installer file to the Trash? Your app and saved archive will stay where they are.",
    moveToTrash: "Move to Trash",
    keep: "Keep",
    runningFromImageTitle: "Install Zadodad first",
    runningFromImageMessage:
      "Drag Zadodad to Applications, then open it from Applications. You can eject the installation disk after the app opens.",
    acknowledge: "OK",
    error:
      "The installer could not be cleaned up. Close any Finder windows using the installation disk, then try again.",
    retry: "Try again",
  },
  ko: {
    title: "설치 파일을 휴지통으로 옮길까요?",
    message:
      "Zadodad 설치가 끝났어요. 설치 디스크를 추출하고 설치 파일을 휴지통으로 옮길까요? 설치된 앱과 저장한 보관함은 그대로 유지돼요.",
    moveToTrash: "휴지통으로 이동",
    keep: "유지",
    runningFromImageTitle: "먼저 Zadodad를 설치해 주세요",
    runningFromImageMessage:
      "Zadodad를 응용 프로그램 폴더로 드래그한 뒤, 응용 프로그램 폴더에서 열어 주세요. 앱이 열리면 설치 디스크를 추출할 수 있어요.",
    acknowledge: "확인",
    error: "설치 파일을 정리하지 못했어요. 설치 디스크를 사용 중인 Finder 창을 닫고 다시 시도해 주세요.",
    retry: "다시 시도",
  },
  ja: {
    title: "インストーラをゴミ箱に移動しますか？",
    message:
      "Zadodadのインストールが完了しました。インストール用ディスクを取り出し、インストーラをゴミ箱に移動しますか？アプリと保存したアーカイブはそのまま残ります。",
    moveToTrash: "ゴミ箱に移動",
    keep: "残す",
    runningFromImageTitle: "先にZadodadをインストールしてください",
    runningFromImageMessage:
      "Zadodadをアプリケーションフォルダにドラッグし、そのフォルダから開いてください。アプリが開いたら、インストール用ディスクを取り出せます。",
    acknowledge: "OK",
    error:
      "インストーラを片付けられませんでした。インストール用ディスクを使用しているFinderのウインドウを閉じて、もう一度お試しください。",
    retry: "再試行",
  },
});
