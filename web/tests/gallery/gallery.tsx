// The kit gallery: every component of the kit on one page, built and served
// only by the page tests (never part of the application). `?theme=dark`
// switches the colour scheme.
import "./gallery.css";
import { Bell, Folder, Inbox, Settings } from "lucide-react";
import { type ReactNode, StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import { toast, Toaster } from "sonner";
import { applyTheme } from "@/boot/theme";
import {
  AppShell,
  AppShellHeader,
  AppShellMain,
  Badge,
  BadgeDismiss,
  Button,
  Calendar,
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  Checkbox,
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuTrigger,
  DatePicker,
  DateRangePicker,
  Dialog,
  DialogBody,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  DialogTrigger,
  DropdownMenu,
  DropdownMenuCheckboxItem,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuRadioGroup,
  DropdownMenuRadioItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  Field,
  FieldControl,
  FieldDescription,
  FieldError,
  FieldLabel,
  FieldLegend,
  FieldSet,
  Icon,
  Input,
  Label,
  LiquidGlass,
  MemoryDecoration,
  MultiSelect,
  NativeSelect,
  Popover,
  PopoverContent,
  PopoverTrigger,
  RadioGroup,
  RadioGroupItem,
  SegmentedItem,
  SegmentedRoot,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Separator,
  Sheet,
  SheetBody,
  SheetContent,
  SheetTitle,
  SheetTrigger,
  Sidebar,
  SidebarContent,
  SidebarFooter,
  SidebarGroup,
  SidebarHeader,
  SidebarMenu,
  SidebarMenuButton,
  SidebarMenuItem,
  SidebarTrigger,
  Spinner,
  StickyHeader,
  Switch,
  TagTextField,
  Textarea,
  TextField,
  TextFieldInput,
  TextFieldSlot,
  Tooltip,
  TooltipContent,
  TooltipProvider,
  TooltipTrigger,
  TreeNode,
  TreeProvider,
  TreeView,
  VirtualInfiniteSelect,
} from "@/kits/components";
import { LAYERS } from "@/kits/overlay";

const dark = new URLSearchParams(window.location.search).get("theme") === "dark";
applyTheme(dark ? "dark" : "light", "paper");

const ZONE = "Asia/Seoul";
const FIXED_NOW = new Date("2026-03-10T03:00:00Z");
const INTENTS = ["primary", "secondary", "tertiary", "informative", "positive", "cautionary", "destructive"] as const;
const FRUITS = ["Apple", "Banana", "Cherry", "Durian", "Elderberry"];
const MANY = Array.from({ length: 500 }, (_, i) => ({
  id: `item-${i}`,
  label: `Account ${String(i + 1).padStart(3, "0")}`,
}));

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section data-gallery-section={title} className="flex flex-col gap-3 rounded-xl border border-border bg-card p-4">
      <h2 className="text-sm font-semibold text-muted-foreground">{title}</h2>
      <div className="flex flex-wrap items-start gap-3">{children}</div>
    </section>
  );
}

function Buttons() {
  return (
    <Section title="Buttons">
      {INTENTS.map((intent) => (
        <Button key={intent} variant="solid" intent={intent}>
          {intent}
        </Button>
      ))}
      <Button>Outline</Button>
      <Button variant="ghost">Ghost</Button>
      <Button variant="link" intent="primary">
        Link
      </Button>
      <Button loading>Saving</Button>
      <Button disabled>Disabled</Button>
      <Button size="icon" aria-label="Settings">
        <Settings />
      </Button>
      <Spinner />
    </Section>
  );
}

function Badges() {
  return (
    <Section title="Badges and labels">
      {INTENTS.map((intent) => (
        <Badge key={intent} intent={intent}>
          {intent}
        </Badge>
      ))}
      <Badge variant="solid" intent="primary">
        solid <BadgeDismiss aria-label="Remove solid" />
      </Badge>
      <Label intent="muted">Muted label</Label>
      <Label intent="destructive" size="sm">
        Destructive label
      </Label>
    </Section>
  );
}

function Fields() {
  const [tags, setTags] = useState<string[]>(["travel", "food"]);
  const [chosen, setChosen] = useState<string[]>(["Apple"]);
  return (
    <Section title="Fields">
      <div className="grid w-72 gap-3">
        <Input placeholder="Input" aria-label="Input" />
        <Input error defaultValue="Invalid value" aria-label="Invalid input" />
        <TextField>
          <TextFieldSlot>
            <Inbox />
          </TextFieldSlot>
          <TextFieldInput placeholder="Text field" aria-label="Text field" />
        </TextField>
        <Textarea placeholder="Textarea" aria-label="Textarea" />
        <NativeSelect aria-label="Native select" defaultValue="b">
          <option value="a">Option A</option>
          <option value="b">Option B</option>
        </NativeSelect>
      </div>
      <div className="grid w-72 gap-3">
        <Field invalid>
          <FieldLabel>Username</FieldLabel>
          <FieldControl>
            <Input defaultValue="x" />
          </FieldControl>
          <FieldDescription>Shown on your profile.</FieldDescription>
          <FieldError>At least three characters.</FieldError>
        </Field>
        <TagTextField aria-label="Tags" value={tags} onChange={setTags} suggestions={["travel", "family", "friends"]} />
        <MultiSelect
          aria-label="Fruits"
          options={FRUITS.map((f) => ({ value: f, label: f }))}
          value={chosen}
          onChange={setChosen}
        />
      </div>
      <FieldSet className="w-64">
        <FieldLegend>Choices</FieldLegend>
        <div className="flex items-center gap-2">
          <Checkbox id="c1" defaultChecked />
          <Label htmlFor="c1">Checked</Label>
          <Checkbox checked="indeterminate" aria-label="Mixed" />
          <Switch defaultChecked aria-label="Switch" />
        </div>
        <RadioGroup defaultValue="one" size="md" aria-label="Radio">
          <div className="flex items-center gap-2">
            <RadioGroupItem value="one" id="r1" />
            <Label htmlFor="r1">One</Label>
            <RadioGroupItem value="two" id="r2" />
            <Label htmlFor="r2">Two</Label>
          </div>
        </RadioGroup>
        <SegmentedRoot defaultValue="grid" aria-label="View">
          <SegmentedItem value="grid">Grid</SegmentedItem>
          <SegmentedItem value="list">List</SegmentedItem>
          <SegmentedItem value="calendar">Calendar</SegmentedItem>
        </SegmentedRoot>
      </FieldSet>
    </Section>
  );
}

function Pickers() {
  const [date, setDate] = useState<Date | null>(FIXED_NOW);
  const [range, setRange] = useState<{ from: Date | null; to: Date | null }>({
    from: new Date("2026-03-01T00:00:00+09:00"),
    to: new Date("2026-03-05T23:59:59.999+09:00"),
  });
  const [query, setQuery] = useState("");
  const [account, setAccount] = useState<string | null>(null);
  const items = MANY.filter((item) => item.label.toLowerCase().includes(query.toLowerCase()));
  return (
    <Section title="Pickers">
      <div className="grid w-64 gap-3">
        <Select defaultValue="b">
          <SelectTrigger aria-label="Gallery select">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            {FRUITS.map((fruit) => (
              <SelectItem key={fruit} value={fruit.toLowerCase().slice(0, 1)}>
                {fruit}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
        <DatePicker value={date} onChange={setDate} locale="en" timeZone={ZONE} now={() => FIXED_NOW} />
        <VirtualInfiniteSelect
          aria-label="Account"
          items={items.slice(0, 100)}
          getKey={(item) => item.id}
          getLabel={(item) => item.label}
          value={account}
          onChange={setAccount}
          query={query}
          onQueryChange={setQuery}
          hasMore={items.length > 100}
          clearable
        />
      </div>
      <DateRangePicker inline value={range} onChange={setRange} locale="ko" timeZone={ZONE} now={() => FIXED_NOW} />
      <Calendar
        mode="single"
        timeZone={ZONE}
        defaultMonth={FIXED_NOW}
        selected={FIXED_NOW}
        today={FIXED_NOW}
        captionLayout="dropdown"
      />
    </Section>
  );
}

function Overlays() {
  return (
    <Section title="Overlays">
      <Dialog>
        <DialogTrigger asChild>
          <Button variant="solid" intent="primary">
            Open dialog
          </Button>
        </DialogTrigger>
        <DialogContent position="center" showFullScreenButton>
          <DialogHeader>
            <DialogTitle>Dialog title</DialogTitle>
            <DialogDescription>A select and a notification inside a modal dialog.</DialogDescription>
          </DialogHeader>
          <DialogBody className="grid gap-3">
            <Select defaultValue="apple">
              <SelectTrigger aria-label="Dialog select">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                {FRUITS.map((fruit) => (
                  <SelectItem key={fruit} value={fruit.toLowerCase()}>
                    {fruit}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
            <Button onClick={() => toast("Saved to the archive", { id: "gallery-toast", duration: 60_000 })}>
              Show notification
            </Button>
          </DialogBody>
          <DialogFooter>
            <Button>Cancel</Button>
            <Button variant="solid" intent="primary">
              Save
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
      <Sheet>
        <SheetTrigger asChild>
          <Button>Open sheet</Button>
        </SheetTrigger>
        <SheetContent showFullScreenButton aria-describedby={undefined}>
          <SheetTitle>Sheet</SheetTitle>
          <SheetBody>Sheet body</SheetBody>
        </SheetContent>
      </Sheet>
      <Popover>
        <PopoverTrigger asChild>
          <Button>Popover</Button>
        </PopoverTrigger>
        <PopoverContent>Popover content</PopoverContent>
      </Popover>
      <Tooltip>
        <TooltipTrigger asChild>
          <Button>Tooltip</Button>
        </TooltipTrigger>
        <TooltipContent>Tooltip text</TooltipContent>
      </Tooltip>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button>Menu</Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent>
          <DropdownMenuLabel>Actions</DropdownMenuLabel>
          <DropdownMenuItem>Rename</DropdownMenuItem>
          <DropdownMenuCheckboxItem checked>Pinned</DropdownMenuCheckboxItem>
          <DropdownMenuSeparator />
          <DropdownMenuRadioGroup value="a">
            <DropdownMenuRadioItem value="a">Newest first</DropdownMenuRadioItem>
            <DropdownMenuRadioItem value="b">Oldest first</DropdownMenuRadioItem>
          </DropdownMenuRadioGroup>
        </DropdownMenuContent>
      </DropdownMenu>
      <ContextMenu>
        <ContextMenuTrigger className="rounded-md border border-dashed border-border px-4 py-2 text-sm">
          Right-click here
        </ContextMenuTrigger>
        <ContextMenuContent>
          <ContextMenuItem>Open</ContextMenuItem>
          <ContextMenuItem>Copy link</ContextMenuItem>
        </ContextMenuContent>
      </ContextMenu>
    </Section>
  );
}

function Surfaces() {
  return (
    <Section title="Surfaces">
      {(["default", "elevated", "muted", "soft", "glass", "plain"] as const).map((variant) => (
        <Card key={variant} variant={variant} className="w-44">
          <CardHeader>
            <CardTitle>{variant}</CardTitle>
            <CardDescription>Card variant</CardDescription>
          </CardHeader>
          <CardContent>Content</CardContent>
        </Card>
      ))}
      <div className="relative h-32 w-64 overflow-hidden rounded-xl bg-[linear-gradient(135deg,var(--primary-background),var(--secondary-background))] p-4">
        <LiquidGlass preset="frosted" renderer="webgl" className="p-4 text-sm">
          Liquid glass
        </LiquidGlass>
      </div>
      <MemoryDecoration />
      <Icon motion="lift" label="Archive icon">
        <path d="M4 7h16v12H4zM3 4h18v3H3zM10 11h4" />
      </Icon>
      <Separator orientation="vertical" className="data-[orientation=vertical]:h-10" />
      <TreeProvider defaultExpandedIds={["2026"]} className="w-56">
        <TreeView aria-label="Folders" className="w-56">
          <TreeNode id="2026" label="2026" icon={<Folder />}>
            <TreeNode id="trips" label="Trips" icon={<Folder />} />
            <TreeNode id="family" label="Family" icon={<Folder />} />
          </TreeNode>
          <TreeNode id="2025" label="2025" icon={<Folder />}>
            <TreeNode id="work" label="Work" />
          </TreeNode>
        </TreeView>
      </TreeProvider>
    </Section>
  );
}

function Gallery() {
  return (
    <TooltipProvider delayDuration={0}>
      <AppShell
        contentPadding="none"
        sidebarWidth="12rem"
        sidebar={
          <Sidebar aria-label="Gallery navigation">
            <SidebarHeader>
              <span className="font-semibold">Kit</span>
              <SidebarTrigger aria-label="Toggle menu" className="ml-auto" />
            </SidebarHeader>
            <SidebarContent>
              <SidebarGroup>
                <SidebarMenu>
                  <SidebarMenuItem>
                    <SidebarMenuButton active aria-current="page">
                      <Inbox />
                      <span>Archive</span>
                    </SidebarMenuButton>
                  </SidebarMenuItem>
                  <SidebarMenuItem>
                    <SidebarMenuButton>
                      <Bell />
                      <span>Alerts</span>
                    </SidebarMenuButton>
                  </SidebarMenuItem>
                </SidebarMenu>
              </SidebarGroup>
            </SidebarContent>
            <SidebarFooter>
              <span className="text-xs text-muted-foreground">Footer</span>
            </SidebarFooter>
          </Sidebar>
        }
      >
        <AppShellMain>
          <AppShellHeader className="lg:hidden">
            <SidebarTrigger aria-label="Toggle menu" />
            <span>Kit gallery</span>
          </AppShellHeader>
          <StickyHeader variant="glass" className="px-6 py-3">
            <h1 className="text-lg font-semibold">Kit gallery</h1>
          </StickyHeader>
          <main className="flex flex-col gap-4 p-6">
            <Buttons />
            <Badges />
            <Fields />
            <Pickers />
            <Overlays />
            <Surfaces />
          </main>
        </AppShellMain>
      </AppShell>
      <Toaster theme={dark ? "dark" : "light"} style={{ zIndex: LAYERS.TOAST, pointerEvents: "auto" }} />
    </TooltipProvider>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Gallery />
  </StrictMode>,
);
