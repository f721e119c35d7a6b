// The discovery section: a keyword search of public Threads posts through one
// of the user's Threads accounts, with each result openable on Threads.
import { Loader2, Search, Sunrise } from "lucide-react";
import { Fragment, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useForm } from "react-hook-form";
import { isFeatureEnabled, openableAddress, profileName, type PublicPost } from "@/client";
import { messageText, useI18n } from "@/i18n";
import {
  Badge,
  Button,
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  FeedbackArtwork,
  Form,
  FormControl,
  FormDescription,
  FormField,
  FormItem,
  FormLabel,
  FormMessage,
  Input,
  NativeSelect,
  returnFocus,
  UnreadList,
} from "@/kits/components";
import { useFeedback } from "@/notifications";
import { useAppState } from "@/app/app-state-context";
import { PromotionsAfter, useInFeedPlacements } from "@/promotions";
import { DESTINATIONS } from "@/app/routes";
import { SectionFrame } from "@/sections/section-frame";
import { useWorkspace } from "@/app/workspace-context";
import { postNameValues, SaveButton } from "@/bookmarking";
import { discoveryCatalogue } from "./catalogue";
import {
  accountLabel,
  accountSignature,
  DISCOVERY_LIMIT,
  type GateReason,
  gateReason,
  threadsAccounts,
  threadsResults,
} from "./rules";

// Read once when the module loads: the boot has set the features by then.
const DISCOVERY_ENABLED = isFeatureEnabled("discovery");

type Request =
  | { state: "idle" }
  | { state: "loading" }
  | { state: "success"; posts: PublicPost[] }
  // The failure, said beside the Try again that searches again.
  | { state: "error"; failure: unknown };

interface FormValues {
  accountId: string;
  keyword: string;
  mode: "keyword";
}

const GATE_MESSAGE: Record<Exclude<GateReason, "none" | "no_account">, string> = {
  reconnect: "discovery.reconnectRequired",
  limited: "discovery.accountLimited",
  keyword_permission: "discovery.permissionKeyword",
};

const NAV_LABEL = DESTINATIONS.find((entry) => entry.section === "discovery")!.labelKey;

export function DiscoverySection() {
  const { t } = useI18n();
  return (
    <discoveryCatalogue.Provider>
      <div className="mx-auto w-full max-w-3xl px-6 py-8">
        <SectionFrame section="discovery" title={t(NAV_LABEL)}>
          {DISCOVERY_ENABLED ? <KeywordSearch /> : <ComingSoon />}
        </SectionFrame>
      </div>
    </discoveryCatalogue.Provider>
  );
}

function KeywordSearch() {
  const { t } = discoveryCatalogue.useI18n();
  const { t: tMain, formatDate } = useI18n();
  const feedback = useFeedback();
  const { appState } = useAppState();
  const { gateway, providerConnectPending, onRequestCapability, onConnectThreads } = useWorkspace();
  const accounts = useMemo(() => threadsAccounts(appState.accounts), [appState.accounts]);

  const form = useForm<FormValues>({
    defaultValues: { accountId: accounts[0]?.id ?? "", keyword: "", mode: "keyword" },
  });
  const accountId = form.watch("accountId");
  const chosen = accounts.find((account) => account.id === accountId) ?? null;
  const reason = gateReason(chosen);
  const signature = accountSignature(chosen);

  const [request, setRequest] = useState<Request>({ state: "idle" });
  const [opening, setOpening] = useState<string | null>(null);
  const [requestingCapability, setRequestingCapability] = useState(false);
  const sequence = useRef(0);
  const running = useRef<AbortController | null>(null);

  const reset = useCallback(() => {
    sequence.current += 1;
    running.current?.abort();
    running.current = null;
    setRequest({ state: "idle" });
    setOpening(null);
    form.clearErrors("keyword");
  }, [form]);

  // The chosen account left the list: the first Threads account, or none, takes its place. The
  // only Threads account is always the chosen one: there is nothing to choose between.
  const onlyAccount = accounts.length === 1 ? accounts[0]! : null;
  useEffect(() => {
    if (onlyAccount !== null && accountId !== onlyAccount.id) {
      form.setValue("accountId", onlyAccount.id);
    } else if (accountId && !accounts.some((account) => account.id === accountId)) {
      form.setValue("accountId", accounts[0]?.id ?? "");
    } else if (!accountId && accounts.length > 0 && !form.formState.isDirty) {
      form.setValue("accountId", accounts[0]!.id);
    }
  }, [accounts, accountId, onlyAccount, form]);

  // Results found with one set of rights are stale once the account's rights change.
  useEffect(() => reset(), [signature, reset]);
  // Leaving the section ends the running search.
  useEffect(
    () => () => {
      sequence.current += 1;
      running.current?.abort();
    },
    [],
  );

  const loading = request.state === "loading";
  const gateMessage =
    reason === "none"
      ? null
      : reason === "no_account"
        ? accounts.length === 0
          ? "discovery.noThreadsAccounts"
          : "discovery.accountSelectionRequired"
        : GATE_MESSAGE[reason];

  const submit = async () => {
    form.clearErrors();
    const values = form.getValues();
    const id = values.accountId.trim();
    const query = values.keyword.trim();
    let valid = true;
    if (!id) {
      // The error carries no text: each field writes its own at render, in the current language.
      form.setError("accountId", { type: "required" });
      valid = false;
    }
    if (!query) {
      form.setError("keyword", { type: "required" });
      valid = false;
    }
    if (!valid) return;
    const account = accounts.find((candidate) => candidate.id === id);
    if (!account || gateReason(account) !== "none") return;

    running.current?.abort();
    const controller = new AbortController();
    running.current = controller;
    const mine = ++sequence.current;
    setRequest({ state: "loading" });
    const current = () => mine === sequence.current && !controller.signal.aborted;
    try {
      const reply = await gateway.discovery.searchKeywords(
        { platform: "threads", accountId: id, query, limit: DISCOVERY_LIMIT },
        controller.signal,
      );
      if (current()) setRequest({ state: "success", posts: threadsResults(reply) });
    } catch (error) {
      if (!current()) return;
      feedback.error({
        id: "threads-discovery-search-error",
        description: messageText(error, tMain, t("discovery.error")),
      });
      setRequest({ state: "error", failure: error });
    } finally {
      if (running.current === controller) running.current = null;
    }
  };

  const open = async (post: PublicPost, url: string) => {
    const mine = sequence.current;
    setOpening(post.id);
    try {
      await gateway.archive.openOriginal(url);
    } catch (error) {
      if (mine === sequence.current) {
        feedback.error({
          id: "threads-discovery-open-original-error",
          description: messageText(error, tMain, t("discovery.openError")),
        });
      }
    } finally {
      if (mine === sequence.current) setOpening(null);
    }
  };

  const requestCapability = async () => {
    if (requestingCapability || !chosen) return;
    if (reason !== "reconnect" && reason !== "limited" && reason !== "keyword_permission") return;
    setRequestingCapability(true);
    try {
      await onRequestCapability(chosen.id, "discovery");
    } catch (error) {
      feedback.error({
        id: "threads-discovery-permission-error",
        description: messageText(error, tMain, t("discovery.error")),
      });
    } finally {
      setRequestingCapability(false);
    }
  };

  // Try again goes with the failed search's line: once the search has answered, the focus goes to what it answered
  // with (the first result's first control, else Try again once more), else to the keyword field (nothing found).
  const loadingRef = useRef(loading);
  loadingRef.current = loading;
  const retry = () => {
    const card = document.querySelector('[data-slot="discovery"]');
    returnFocus([
      () => card?.querySelector('[data-slot="discovery-result"] button'),
      () => card?.querySelector("[data-list-unread] button"),
      () => (loadingRef.current ? null : card?.querySelector('input[name="keyword"]')),
    ]);
    void submit();
  };

  return (
    <Card data-slot="discovery" className="flex flex-col gap-4 pb-5">
      <CardHeader>
        <CardTitle>{t("discovery.title")}</CardTitle>
        <CardDescription>{t("discovery.description")}</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <Form {...form}>
          <form
            noValidate
            className="flex flex-col gap-4"
            onSubmit={(event) => {
              event.preventDefault();
              void submit();
            }}
          >
            <FormField
              control={form.control}
              name="accountId"
              render={({ field, fieldState }) => (
                <FormItem>
                  <FormLabel>{t("discovery.accountLabel")}</FormLabel>
                  <FormControl>
                    <NativeSelect
                      disabled={accounts.length === 0}
                      value={field.value}
                      onBlur={field.onBlur}
                      onChange={(event) => {
                        field.onChange(event.target.value);
                        reset();
                      }}
                    >
                      {onlyAccount === null ? <option value="">{t("discovery.accountPlaceholder")}</option> : null}
                      {accounts.map((account) => (
                        <option key={account.id} value={account.id}>
                          {accountLabel(account)}
                        </option>
                      ))}
                    </NativeSelect>
                  </FormControl>
                  <FormDescription>
                    {accounts.length === 0 ? t("discovery.noThreadsAccounts") : t("discovery.accountDescription")}
                  </FormDescription>
                  <FormMessage>{fieldState.error ? t("discovery.accountSelectionRequired") : null}</FormMessage>
                </FormItem>
              )}
            />
            <FormField
              control={form.control}
              name="keyword"
              render={({ field, fieldState }) => (
                <FormItem>
                  <FormLabel>{t("discovery.keywordLabel")}</FormLabel>
                  <FormControl>
                    <Input
                      {...field}
                      required
                      autoComplete="off"
                      placeholder={t("discovery.keywordPlaceholder")}
                      onChange={(event) => {
                        field.onChange(event);
                        reset();
                      }}
                    />
                  </FormControl>
                  <FormDescription>{t("discovery.keywordDescription")}</FormDescription>
                  <FormMessage>{fieldState.error ? t("discovery.keywordRequired") : null}</FormMessage>
                </FormItem>
              )}
            />
            {gateMessage && (
              <div data-slot="discovery-gate" className="flex flex-col gap-2 rounded-md border p-3">
                <p role="status" className="text-sm">
                  {t(gateMessage)}
                </p>
                {reason === "no_account" && accounts.length === 0 && (
                  <Button type="button" disabled={providerConnectPending} onClick={onConnectThreads}>
                    {t("discovery.connectThreads")}
                  </Button>
                )}
                {(reason === "reconnect" || reason === "limited" || reason === "keyword_permission") && (
                  <>
                    <Button
                      type="button"
                      disabled={requestingCapability || loading || providerConnectPending}
                      onClick={() => void requestCapability()}
                    >
                      {t(
                        reason === "keyword_permission"
                          ? "discovery.enableKeywordSearch"
                          : "discovery.reconnectKeywordSearch",
                      )}
                    </Button>
                    <p className="text-xs text-muted-foreground">{t("discovery.capabilityUpdateHint")}</p>
                    {requestingCapability && (
                      <p role="status" className="text-xs">
                        {t("discovery.requestingCapability")}
                      </p>
                    )}
                  </>
                )}
              </div>
            )}
            <Button type="submit" disabled={loading || gateMessage !== null} className="self-start">
              {loading ? (
                <Loader2 aria-hidden className="size-4 animate-spin" />
              ) : (
                <Search aria-hidden className="size-4" />
              )}
              {t("discovery.keywordAction")}
            </Button>
            <p className="text-xs text-muted-foreground">
              {t("discovery.publicReadOnly")} {t("discovery.firstPageLimit")}
            </p>
          </form>
        </Form>
        <Results
          request={request}
          opening={opening}
          searching={loading}
          onOpen={(post, url) => void open(post, url)}
          onRetry={retry}
          formatDate={(value) => formatDate(value, { dateStyle: "medium", timeStyle: "short" })}
        />
      </CardContent>
    </Card>
  );
}

function Results({
  request,
  opening,
  searching,
  onOpen,
  onRetry,
  formatDate,
}: {
  request: Request;
  opening: string | null;
  searching: boolean;
  onOpen: (post: PublicPost, url: string) => void;
  onRetry: () => void;
  formatDate: (value: string) => string;
}) {
  const { t } = discoveryCatalogue.useI18n();
  const { t: tMain } = useI18n();
  const posts = request.state === "success" ? request.posts : [];
  // Called on every render so the results keep one seed while the section is shown.
  const placements = useInFeedPlacements(posts.length, "zadodadSearch");
  if (request.state === "loading") return <p role="status">{t("discovery.loadingKeyword")}</p>;
  // A search that failed says why beside its Try again, above the prompt to search again.
  if (request.state === "error")
    return (
      <div className="flex flex-col gap-2">
        <UnreadList
          reason={messageText(request.failure, tMain, t("discovery.error"))}
          retryLabel={tMain("common.retry")}
          onRetry={onRetry}
        />
        <p className="text-sm text-muted-foreground">{t("discovery.initialPrompt")}</p>
      </div>
    );
  if (request.state !== "success")
    return <p className="text-sm text-muted-foreground">{t("discovery.initialPrompt")}</p>;
  return (
    <section aria-live="polite" aria-label={t("discovery.resultsHeading")} className="flex flex-col gap-3">
      <h4 className="font-semibold">{t("discovery.resultsHeading")}</h4>
      <p className="text-sm text-muted-foreground">{t("discovery.resultsCount", { count: posts.length })}</p>
      {posts.length === 0 ? (
        <p>{t("discovery.keywordEmpty")}</p>
      ) : (
        <ul className="flex flex-col gap-3">
          {posts.map((post, index) => {
            const url = openableAddress(post.permalink);
            // Named after its post, as the Save post beside it is: the list holds one for each.
            const named = t("discovery.postName", postNameValues(post, formatDate));
            return (
              <Fragment key={post.id}>
                <li data-slot="discovery-result" className="flex flex-col gap-2 rounded-md border p-3">
                  <div className="flex flex-wrap items-center justify-between gap-2">
                    <span className="wrap-long-words text-sm font-medium">@{profileName(post.profileId)}</span>
                    {url && <SaveButton post={post} />}
                  </div>
                  <p className="wrap-long-words whitespace-pre-line">{post.text}</p>
                  <span className="text-xs text-muted-foreground">
                    {t("discovery.publishedAt", { date: formatDate(post.publishedAt) })}
                  </span>
                  {url ? null : (
                    <p data-slot="discovery-no-address" className="text-xs text-muted-foreground">
                      {t("discovery.noOpenableAddress")}
                    </p>
                  )}
                  {url && (
                    <Button
                      type="button"
                      variant="outline"
                      className="self-start"
                      loading={opening === post.id}
                      loadingLabel={tMain("common.loading")}
                      disabled={searching}
                      aria-label={t("discovery.openOriginalNamed", { post: named })}
                      onClick={() => onOpen(post, url)}
                    >
                      {t("discovery.openOriginal")}
                    </Button>
                  )}
                </li>
                <PromotionsAfter placements={placements} count={index + 1} />
              </Fragment>
            );
          })}
        </ul>
      )}
    </section>
  );
}

function ComingSoon() {
  const { t } = discoveryCatalogue.useI18n();
  const { setSection } = useWorkspace();
  return (
    <div className="flex flex-col items-center gap-4">
      <Card data-slot="discovery-coming-soon" className="flex w-full flex-col items-start gap-3 p-6">
        <Sunrise aria-hidden className="size-12 text-amber-500" />
        <Badge>{t("discovery.comingSoonStatus")}</Badge>
        <CardTitle>{t("discovery.comingSoonTitle")}</CardTitle>
        <p className="text-sm text-muted-foreground">{t("discovery.comingSoonBody")}</p>
      </Card>
      <FeedbackArtwork icon="search" />
      <p className="text-sm">{t("discovery.comingSoonArchiveHint")}</p>
      <Button type="button" onClick={() => setSection("archive")}>
        {t("discovery.openArchive")}
      </Button>
    </div>
  );
}
