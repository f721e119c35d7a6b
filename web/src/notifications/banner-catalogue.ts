import { createFeatureCatalogue } from "@/i18n";

export const bannerCatalogue = createFeatureCatalogue({
  en: {
    "globalBanner.accountReconnect.title": "Reconnect {platform} @{username}",
    "globalBanner.accountReconnect.description":
      "The connection has ended, so new posts can't be imported. Posts already in your archive stay on your computer.",
    "globalBanner.accountReconnect.action": "Reconnect",
    "globalBanner.tokenExpiring.title": "{platform} @{username} disconnects on {date}",
    "globalBanner.tokenExpiring.description":
      "Automatic renewal didn't go through. Reconnect now to keep importing without a gap.",
    "globalBanner.tokenExpiring.action": "Reconnect now",
    "globalBanner.accountLimited.title": "{platform} @{username} has limited Meta permission",
    "globalBanner.accountLimited.description":
      "Some posts or features may be missing. You can review the permission in Integrations.",
    "globalBanner.accountLimited.action": "Open Integrations",
  },
  ko: {
    "globalBanner.accountReconnect.title": "{platform} @{username} 계정을 다시 연결해 주세요",
    "globalBanner.accountReconnect.description":
      "연결이 끝나 새 게시물을 가져올 수 없어요. 이미 보관한 게시물은 내 컴퓨터에 그대로 있어요.",
    "globalBanner.accountReconnect.action": "다시 연결",
    "globalBanner.tokenExpiring.title": "{platform} @{username} 연결이 {date}에 끝나요",
    "globalBanner.tokenExpiring.description":
      "자동 연장이 되지 않았어요. 지금 다시 연결하면 끊김 없이 계속 가져올 수 있어요.",
    "globalBanner.tokenExpiring.action": "지금 다시 연결",
    "globalBanner.accountLimited.title": "{platform} @{username} 계정의 Meta 권한이 제한되어 있어요",
    "globalBanner.accountLimited.description":
      "일부 게시물이나 기능을 가져오지 못할 수 있어요. 연동에서 권한을 확인할 수 있어요.",
    "globalBanner.accountLimited.action": "연동 열기",
  },
  ja: {
    "globalBanner.accountReconnect.title": "{platform} @{username} を再連携してください",
    "globalBanner.accountReconnect.description":
      "連携が切れたため、新しい投稿を取り込めません。保存済みの投稿はお使いのコンピューターにそのまま残ります。",
    "globalBanner.accountReconnect.action": "再連携",
    "globalBanner.tokenExpiring.title": "{platform} @{username} の連携は{date}に終了します",
    "globalBanner.tokenExpiring.description":
      "自動更新ができませんでした。今すぐ再連携すると、途切れずに取り込みを続けられます。",
    "globalBanner.tokenExpiring.action": "今すぐ再連携",
    "globalBanner.accountLimited.title": "{platform} @{username} のMeta権限が制限されています",
    "globalBanner.accountLimited.description":
      "一部の投稿や機能を取り込めない場合があります。連携で権限を確認できます。",
    "globalBanner.accountLimited.action": "連携を開く",
  },
});

export const PLATFORM_NAMES = { threads: "Threads", instagram: "Instagram" } as const;
