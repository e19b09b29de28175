<?php

namespace App\Native;

use Ferro\Mobile\Native\Node;
use Ferro\Mobile\Native\Screen;

/**
 * The app's native tab shell: three tabs, each with its own stack (Home
 * and Inbox push a detail screen), a search tab, and on the Me tab an
 * in-tree top bar, a bottom navigation with badges and a modal.
 *
 * PHP owns navigation: a tab's press selects that tab, a press inside a
 * tab pushes onto that tab's stack, a system-back event pops the shown
 * tab's stack; every tree names the shown screen in "current_uri".
 *
 * The modal's "on_dismiss" is pressed twice when the user closes it (once
 * for the tap, once when the cover has gone after PHP hid it): its handler
 * only sets the modal hidden, so a second press changes nothing.
 *
 * Options: 'slow_ms' makes each tab press take that long in PHP (the tests
 * tap again before PHP answers); 'search' => 'dynamic' filters the search
 * items in PHP from the debounced query instead of on the device, and
 * 'debounce_ms' sets that debounce (250 ms when left out).
 */
final class TabsShell
{
    public const ROOT = 1;
    public const HOME_ITEM = 101;
    public const INBOX_ITEM = 102;
    public const ME_ITEM = 103;
    public const SEARCH_ITEM = 104;
    public const OPEN_NOTE = 21;
    public const TO_INBOX = 32;
    public const OPEN_MESSAGE = 31;
    public const ME_TOP_BAR = 41;
    public const ME_ACTION = 42;
    public const SHOW_MODAL = 43;
    public const MODAL = 44;
    public const MODAL_TEXT = 441;
    public const ME_NAV = 45;

    private const URLS = ['home' => '/home', 'inbox' => '/inbox', 'me' => '/me'];
    private const NOTES = ['Café au lait', 'Groceries', 'Économie report', 'Travel plans', 'Naïve ideas'];

    private string $tab = 'home';
    /** @var array<string, string[]> the stack of each tab, its url first */
    private array $stacks = ['home' => ['/home'], 'inbox' => ['/inbox'], 'me' => ['/me']];
    private bool $modal = false;
    private int $shares = 0;
    private string $query = '';

    public function __construct(private array $options = [])
    {
    }

    public static function serve(?\Closure $listener = null, array $options = []): \Symfony\Component\HttpFoundation\Response
    {
        $screen = self::make($listener, $options);
        $screen->run();

        return $screen->response();
    }

    /**
     * The shell's screen, not yet run. At the root of the shown tab's stack
     * the system-back pops nothing here; when a web page linked to the
     * shell, the screen takes it back to that page.
     */
    public static function make(?\Closure $listener = null, array $options = []): Screen
    {
        $shell = new self($options);
        $screen = new Screen(fn () => $shell->tree());
        if ($listener) {
            $screen->listen($listener);
        }
        $screen->listen(function (array $event) use ($shell) {
            if (($event['type'] ?? -1) === Screen::EVENT_SYSTEM_BACK) {
                $shell->back();
            }
        });

        return $screen;
    }

    /** The user went back one level in the shown tab. */
    public function back(): void
    {
        if (count($this->stacks[$this->tab]) > 1) {
            array_pop($this->stacks[$this->tab]);
        }
    }

    private function uri(): string
    {
        $stack = $this->stacks[$this->tab];

        return end($stack);
    }

    private function push(string $uri): void
    {
        $this->stacks[$this->tab][] = $uri;
    }

    private function select(string $tab): void
    {
        if (($ms = (int) ($this->options['slow_ms'] ?? 0)) > 0) {
            usleep($ms * 1000);
        }
        $this->tab = $tab;
    }

    public function tree(): Node
    {
        $uri = $this->uri();
        $dynamic = ($this->options['search'] ?? 'static') === 'dynamic';
        $root = Node::make('ferro_root_tabs', self::ROOT)->props([
            'current_uri' => $uri,
            'nav_title' => 'Notes',
            'active_color' => '#4338CA',
            'nav_search_placeholder' => 'Search notes',
            'nav_search_mode' => $dynamic ? 'dynamic' : 'static',
        ]);
        if (isset($this->options['debounce_ms'])) {
            $root->props(['nav_search_debounce_ms' => (int) $this->options['debounce_ms']]);
        }
        if ($dynamic) {
            $root->callbackProp('nav_search_on_query', function (array $event) {
                $this->query = (string) ($event['text'] ?? '');
            });
        }
        $items = [
            Node::make('bottom_nav_item', self::HOME_ITEM)->props(['id' => 'home', 'url' => '/home', 'label' => 'Home', 'icon' => 'home'])
                ->onPress(fn () => $this->select('home')),
            Node::make('bottom_nav_item', self::INBOX_ITEM)->props(['id' => 'inbox', 'url' => '/inbox', 'label' => 'Inbox', 'icon' => 'inbox', 'badge' => '3'])
                ->onPress(fn () => $this->select('inbox')),
            Node::make('bottom_nav_item', self::ME_ITEM)->props(['id' => 'me', 'url' => '/me', 'label' => 'Me', 'icon' => 'person', 'news' => true])
                ->onPress(fn () => $this->select('me')),
            Node::make('bottom_nav_item', self::SEARCH_ITEM)->props(['id' => 'search', 'search' => true, 'label' => 'Search'])
                ->onPress(fn () => null),
        ];

        return $root->children($this->screen($uri), ...$items, ...$this->searchItems($dynamic));
    }

    private function searchItems(bool $dynamic): array
    {
        $out = [];
        foreach (self::NOTES as $i => $title) {
            if ($dynamic && ($this->query === '' || stripos($title, $this->query) === false)) {
                continue;
            }
            $out[] = Node::make('search_item', 900 + $i)->props(['kind' => 'object', 'title' => $title, 'subtitle' => 'Note '.($i + 1), 'leading' => 'doc'])
                ->onPress(fn () => null);
        }
        if (!$dynamic) {
            $out[] = Node::make('search_item', 990)->props(['kind' => 'string', 'value' => 'Shopping list']);
        }

        return $out;
    }

    private function text(int $id, string $text, int $size = 17): Node
    {
        return Node::make('text', $id)->props(['text' => $text, 'font_size' => $size]);
    }

    private function button(int $id, string $label, string $color, \Closure $press): Node
    {
        return Node::make('pressable', $id)->layout(['width' => 200, 'height' => 48, 'padding' => 12, 'margin' => [16, 0, 0, 16]])
            ->style(['bg_color' => $color, 'border_radius' => 10])->onPress($press)
            ->children(Node::make('text', $id * 10 + 1)->props(['text' => $label, 'color' => '#FFFFFF']));
    }

    private function screen(string $uri): Node
    {
        $page = fn (int $id, string $title, Node ...$rest) => Node::make('column', $id)
            ->layout(['width' => 'fill', 'height' => 'fill', 'padding' => 16, 'gap' => 8])
            ->style(['bg_color' => '#F4F5F7'])->props(['nav_title' => $title])
            ->children($this->text($id * 10, $title, 22), ...$rest);

        if ($uri === '/home') {
            return $page(2, 'Home', $this->button(self::OPEN_NOTE, 'Open a note', '#4338CA', fn () => $this->push('/home/note/1')));
        }
        if ($uri === '/home/note/1') {
            return $page(3, 'Note 1', $this->text(36, 'The first note.'),
                $this->button(self::TO_INBOX, 'Go to the inbox', '#0EA5E9', function () { $this->tab = 'inbox'; }));
        }
        if ($uri === '/inbox') {
            return $page(4, 'Inbox', $this->button(self::OPEN_MESSAGE, 'Open a message', '#0EA5E9', fn () => $this->push('/inbox/7')));
        }
        if ($uri === '/inbox/7') {
            return $page(5, 'Message 7', $this->text(56, 'A message.'));
        }

        return $this->me();
    }

    private function me(): Node
    {
        return Node::make('column', 6)->layout(['width' => 'fill', 'height' => 'fill'])->style(['bg_color' => '#FFFFFF'])->children(
            Node::make('top_bar', self::ME_TOP_BAR)->props(['title' => 'Me', 'subtitle' => "Shared {$this->shares} times", 'elevation' => 4,
                'background_color' => '#EEF2FF'])->children(
                    Node::make('top_bar_action', self::ME_ACTION)->props(['icon' => 'share', 'label' => 'Share'])
                        ->onPress(function () { $this->shares++; }),
                ),
            $this->button(self::SHOW_MODAL, 'Show the modal', '#F97316', function () { $this->modal = true; }),
            Node::make('modal', self::MODAL)->props(['visible' => $this->modal, 'a11y_label' => 'About'])
                ->on('dismiss', function () { $this->modal = false; })
                ->children($this->text(self::MODAL_TEXT, 'About these notes')),
            Node::make('column', 60)->layout(['width' => 'fill', 'flex_grow' => 1]),
            Node::make('bottom_nav', self::ME_NAV)->props(['active_color' => '#4338CA'])->children(
                Node::make('bottom_nav_item', 451)->props(['label' => 'Profile', 'icon' => 'person', 'active' => true]),
                Node::make('bottom_nav_item', 452)->props(['label' => 'Alerts', 'icon' => 'bell', 'badge' => '5']),
                Node::make('bottom_nav_item', 453)->props(['label' => 'News', 'icon' => 'star', 'news' => true]),
            ),
        );
    }
}
