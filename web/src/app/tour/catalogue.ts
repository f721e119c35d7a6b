// The texts of the first-use tour: its offer, step panels, error panel and
// settings card.
import { createFeatureCatalogue } from "@/i18n";

export const tourCatalogue = createFeatureCatalogue({
  en: {
    "offer.title": "Take a quick tour",
    "offer.description":
      "See where to connect an account, search and organize saved posts, and back up your archive. This tour won't connect accounts or change your posts.",
    "offer.start": "Start tour",
    "offer.skip": "Skip tour",
    "tour.label": "Zadodad tour",
    "settings.replay": "Replay tour",
    "tour.progress": "Step {current} of {total}",
    "tour.previous": "Previous step",
    "tour.next": "Next step",
    "tour.finish": "Finish tour",
    "tour.skip": "Skip tour",
    "tour.saving": "Saving your choice…",
    "tour.fallback": "This part isn't visible right now. You can keep going, or replay the tour later in Settings.",
    "steps.accounts.title": "Connect an account",
    "steps.accounts.description":
      "Start an account connection when you're ready. This tour won't open the connection flow.",
    "steps.archiveSearch.title": "Search your archive",
    "steps.archiveSearch.description":
      "Find imported posts with keywords and filters. This tour won't change your search.",
    "steps.archiveFolders.title": "Organize posts in folders",
    "steps.archiveFolders.description": "Group posts into folders when you want. This tour won't move or edit posts.",
    "steps.backup.title": "Back up your archive",
    "steps.backup.description":
      "Export a local copy or review a backup before restoring it. This tour won't export or change archive data.",
    "error.title": "The tour couldn't be loaded",
    "error.description": "Zadodad is ready to use. Retry, start the tour, or continue.",
    "error.saveDescription": "Your choice wasn't saved. Retry, or continue using Zadodad.",
    "error.driverDescription": "The tour couldn't start. Retry, or continue using Zadodad.",
    "error.retry": "Retry",
    "error.start": "Start tour",
    "error.continue": "Continue",
  },
  ko: {
    "offer.title": "간단히 둘러볼까요?",
    "offer.description":
      "계정 연결, 글 검색과 폴더 정리, 보관함 백업 위치를 살펴볼 수 있어요. 둘러보는 동안 계정을 연결하거나 글과 보관함을 바꾸지 않아요.",
    "offer.start": "둘러보기 시작",
    "offer.skip": "건너뛰기",
    "tour.label": "Zadodad 둘러보기",
    "settings.replay": "사용 안내 다시 보기",
    "tour.progress": "{current}/{total}단계",
    "tour.previous": "이전 단계",
    "tour.next": "다음 단계",
    "tour.finish": "둘러보기 마치기",
    "tour.skip": "둘러보기 건너뛰기",
    "tour.saving": "선택을 저장하고 있어요…",
    "tour.fallback": "지금은 이 항목이 보이지 않아요. 계속 둘러보거나 설정에서 다시 볼 수 있어요.",
    "steps.accounts.title": "계정 연결",
    "steps.accounts.description":
      "원할 때 여기에서 계정 연결을 시작할 수 있어요. 이 안내에서는 연결 화면을 열지 않아요.",
    "steps.archiveSearch.title": "보관함에서 글 찾기",
    "steps.archiveSearch.description":
      "가져온 글을 키워드와 필터로 찾을 수 있어요. 이 안내는 검색 조건을 바꾸지 않아요.",
    "steps.archiveFolders.title": "폴더로 글 정리하기",
    "steps.archiveFolders.description": "원하는 글을 폴더에 모을 수 있어요. 이 안내는 글을 옮기거나 수정하지 않아요.",
    "steps.backup.title": "보관함 백업",
    "steps.backup.description":
      "보관함을 내보내거나 백업 파일을 살펴본 뒤 복원할 수 있어요. 이 안내는 데이터를 내보내거나 바꾸지 않아요.",
    "error.title": "안내를 불러오지 못했어요",
    "error.description": "Zadodad는 계속 사용할 수 있어요. 다시 시도하거나 직접 둘러볼 수 있어요.",
    "error.saveDescription": "선택을 저장하지 못했어요. 다시 시도하거나 계속 사용할 수 있어요.",
    "error.driverDescription": "안내를 시작하지 못했어요. 다시 시도하거나 계속 사용할 수 있어요.",
    "error.retry": "다시 시도",
    "error.start": "둘러보기 시작",
    "error.continue": "계속 사용하기",
  },
  ja: {
    "offer.title": "使い方を簡単に見てみませんか",
    "offer.description":
      "アカウント連携、投稿の検索やフォルダー整理、バックアップの場所をご案内します。案内中にアカウント連携や投稿、アーカイブの変更は行いません。",
    "offer.start": "案内を始める",
    "offer.skip": "案内をスキップ",
    "tour.label": "Zadodad の案内",
    "settings.replay": "使い方をもう一度見る",
    "tour.progress": "{current}/{total}ステップ",
    "tour.previous": "前のステップ",
    "tour.next": "次のステップ",
    "tour.finish": "案内を終える",
    "tour.skip": "案内をスキップ",
    "tour.saving": "選択を保存しています…",
    "tour.fallback": "今はこの項目を表示できません。続けて見るか、設定からもう一度ご覧ください。",
    "steps.accounts.title": "アカウントを連携",
    "steps.accounts.description": "連携するときは、ここからご自身で始められます。この案内から連携画面は開きません。",
    "steps.archiveSearch.title": "アーカイブを検索",
    "steps.archiveSearch.description":
      "取り込んだ投稿をキーワードやフィルターで探せます。この案内では検索条件を変更しません。",
    "steps.archiveFolders.title": "フォルダーで投稿を整理",
    "steps.archiveFolders.description":
      "投稿をフォルダーにまとめられます。この案内では投稿を移動したり編集したりしません。",
    "steps.backup.title": "アーカイブをバックアップ",
    "steps.backup.description":
      "アーカイブを書き出したり、バックアップを確認してから復元したりできます。この案内ではデータを書き出したり変更したりしません。",
    "error.title": "案内を読み込めませんでした",
    "error.description": "Zadodad はそのまま使えます。再試行するか、案内を始めるか、続けてご利用ください。",
    "error.saveDescription": "選択を保存できませんでした。再試行するか、そのままご利用ください。",
    "error.driverDescription": "案内を開始できませんでした。再試行するか、そのままご利用ください。",
    "error.retry": "再試行",
    "error.start": "案内を始める",
    "error.continue": "続ける",
  },
});
