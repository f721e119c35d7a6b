import { createFeatureCatalogue } from "@/i18n";

export const adCatalogue = createFeatureCatalogue({
  en: {
    "ad.label": "Advertisement",
    "ad.dismiss": "Hide this ad",
    "ad.syncTitle": "Sync is running",
    "ad.syncDescription": "Your posts are syncing while this ad is shown",
    "ad.close": "Close ad",
    "ad.wait": "Close in {seconds}s",
    "ad.openError": "Couldn’t open the link. Please try again",
  },
  ko: {
    "ad.label": "광고",
    "ad.dismiss": "이 광고 숨기기",
    "ad.syncTitle": "게시물을 동기화하고 있어요",
    "ad.syncDescription": "광고가 표시되는 동안에도 동기화는 계속돼요",
    "ad.close": "광고 닫기",
    "ad.wait": "{seconds}초 후 닫기",
    "ad.openError": "링크를 열지 못했어요. 다시 시도해 주세요",
  },
  ja: {
    "ad.label": "広告",
    "ad.dismiss": "この広告を非表示",
    "ad.syncTitle": "投稿を同期しています",
    "ad.syncDescription": "広告の表示中も同期は続きます",
    "ad.close": "広告を閉じる",
    "ad.wait": "あと{seconds}秒で閉じられます",
    "ad.openError": "リンクを開けませんでした。もう一度お試しください",
  },
});
