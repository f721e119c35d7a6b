import { createFeatureCatalogue } from "@/i18n";

export const backupTransferCatalogue = createFeatureCatalogue({
  en: {
    "backupTransfer.savedFiles": "Saved the backup as {count} files in {folder}. Keep them together when you move it",
    "backupTransfer.moreFiles": "and {count} more",
    "backupTransfer.restoreFiles": "This backup has {count} files, all found in the same folder",
    "backupTransfer.partsMissing":
      "Some files of this backup are missing. Put every backup file in the same folder on your computer and try again",
    "backupTransfer.partsMixed": "These files come from different backups. Choose the files of one backup",
  },
  ko: {
    "backupTransfer.savedFiles": "{folder}에 백업을 파일 {count}개로 저장했어요. 옮길 때는 함께 옮겨 주세요",
    "backupTransfer.moreFiles": "외 {count}개",
    "backupTransfer.restoreFiles": "이 백업은 파일 {count}개로 되어 있고, 같은 폴더에서 모두 찾았어요",
    "backupTransfer.partsMissing":
      "백업 파일 일부가 없어요. 모든 백업 파일을 내 컴퓨터의 같은 폴더에 두고 다시 시도해 주세요",
    "backupTransfer.partsMixed": "서로 다른 백업의 파일이 섞여 있어요. 한 백업의 파일만 골라 주세요",
  },
  ja: {
    "backupTransfer.savedFiles":
      "{folder}にバックアップを{count}個のファイルで保存しました。移すときはまとめて移してください",
    "backupTransfer.moreFiles": "ほか{count}個",
    "backupTransfer.restoreFiles": "このバックアップは{count}個のファイルで、同じフォルダですべて見つかりました",
    "backupTransfer.partsMissing":
      "バックアップファイルの一部が見つかりません。すべてのバックアップファイルをお使いのコンピューターの同じフォルダに置いて、もう一度お試しください",
    "backupTransfer.partsMixed":
      "別々のバックアップのファイルが混ざっています。ひとつのバックアップのファイルだけを選んでください",
  },
});

export const csvTransferCatalogue = createFeatureCatalogue({
  en: {
    "csvTransfer.groupingLabel": "Files to save",
    "csvTransfer.groupingAll": "All accounts",
    "csvTransfer.groupingAccount": "Per account",
    "csvTransfer.groupingHint": "Per account saves a separate file for each account, named with its handle",
    "csvTransfer.savedFiles": "Saved {count} files in {folder}",
    "csvTransfer.moreFiles": "and {count} more",
    "csvTransfer.importFiles": "{count} files from one export",
    "csvTransfer.rowIssueInFile": "Row {row} in {file} needs a fix",
    "csvTransfer.unchangedEstimate": "Existing posts left as they are: {count}",
    "csvTransfer.partsMissing":
      "Some parts of this export are missing. Put every part in the same folder on your computer and try again",
    "csvTransfer.partsMixed": "These files come from different exports. Choose the parts of one export",
  },
  ko: {
    "csvTransfer.groupingLabel": "저장할 파일",
    "csvTransfer.groupingAll": "전체 계정",
    "csvTransfer.groupingAccount": "계정별",
    "csvTransfer.groupingHint": "계정별을 고르면 계정마다 핸들 이름을 붙인 파일로 따로 저장해요",
    "csvTransfer.savedFiles": "{folder}에 파일 {count}개를 저장했어요",
    "csvTransfer.moreFiles": "외 {count}개",
    "csvTransfer.importFiles": "한 번에 내보낸 파일 {count}개",
    "csvTransfer.rowIssueInFile": "{file}의 {row}행을 확인해 주세요",
    "csvTransfer.unchangedEstimate": "그대로 둘 기존 게시물: {count}",
    "csvTransfer.partsMissing":
      "내보낸 파일 일부가 없어요. 모든 파일을 내 컴퓨터의 같은 폴더에 두고 다시 시도해 주세요",
    "csvTransfer.partsMixed": "서로 다른 내보내기의 파일이 섞여 있어요. 한 번에 내보낸 파일만 골라 주세요",
  },
  ja: {
    "csvTransfer.groupingLabel": "保存するファイル",
    "csvTransfer.groupingAll": "全アカウント",
    "csvTransfer.groupingAccount": "アカウント別",
    "csvTransfer.groupingHint": "アカウント別では、アカウントごとにハンドル名を付けたファイルに分けて保存します",
    "csvTransfer.savedFiles": "{folder}に{count}個のファイルを保存しました",
    "csvTransfer.moreFiles": "ほか{count}個",
    "csvTransfer.importFiles": "同じ書き出しの{count}ファイル",
    "csvTransfer.rowIssueInFile": "{file}の{row}行目を確認してください",
    "csvTransfer.unchangedEstimate": "そのままにする既存の投稿: {count}",
    "csvTransfer.partsMissing":
      "書き出したファイルの一部が見つかりません。すべてのファイルをお使いのコンピューターの同じフォルダに置いて、もう一度お試しください",
    "csvTransfer.partsMixed": "別々の書き出しのファイルが混ざっています。一度に書き出したファイルだけを選んでください",
  },
});
