<?php

namespace App\Native;

use Ferro\Mobile\Native\Node;

/**
 * A sign-in style form of native controls: an e-mail field that reports
 * every keystroke, a name field that reports after a pause (or at once
 * when Enter submits it), a note field that submits on Enter (PHP then
 * clears it, and it keeps the focus), a password field that reports when
 * it is left, a toggle, a checkbox and a sign-in button that shows a
 * spinner once pressed. Each field shows the
 * value PHP holds; explicit ids keep each control's identity when the
 * form changes above it.
 */
final class SignInForm
{
    public array $state = [
        'email' => '', 'name' => '', 'note' => '', 'password' => '',
        'remember' => false, 'terms' => false, 'signing_in' => false, 'notes' => [],
    ];

    /** 'echoDelayMs' holds each text back that long before PHP takes it, as a slow handler would. */
    public function __construct(private int $echoDelayMs = 0)
    {
    }

    public function build(string $caption = ''): Node
    {
        $s = &$this->state;
        $text = function (string $key) use (&$s) {
            return function (array $e) use (&$s, $key) {
                if ($this->echoDelayMs > 0) {
                    usleep($this->echoDelayMs * 1000);
                }
                $s[$key] = (string) ($e['text'] ?? '');
            };
        };
        $flag = function (string $key) use (&$s) {
            return function (array $e) use (&$s, $key) { $s[$key] = (bool) ($e['value'] ?? false); };
        };

        return Node::make('column', 1)
            ->layout(['width' => 'fill', 'height' => 'fill', 'padding' => 16, 'gap' => 10])
            ->style(['bg_color' => '#FFFFFF'])
            ->children(
                Node::make('text', 2)->props(['text' => $caption !== '' ? $caption : 'Sign in', 'font_size' => 20, 'font_weight' => Node::WEIGHT_BOLD]),
                Node::make('outlined_text_input', 10)->layout(['width' => 'fill'])
                    ->props(['label' => 'Email', 'value' => $s['email'], 'keyboard' => 'email', 'sync_mode' => 'live',
                        'placeholder' => 'you@example.com'])
                    ->on('change', $text('email')),
                Node::make('filled_text_input', 11)->layout(['width' => 'fill'])
                    ->props(['label' => 'Name', 'value' => $s['name'], 'sync_mode' => 'debounce', 'debounce_ms' => 300,
                        'supporting' => 'As it appears on your card'])
                    ->on('change', $text('name'))
                    ->on('submit', function () {}),
                Node::make('bare_text_input', 12)->layout(['width' => 'fill', 'padding' => 8])
                    ->style(['border_width' => 1, 'border_color' => '#9CA3AF', 'border_radius' => 6])
                    ->props(['value' => $s['note'], 'placeholder' => 'A note, Enter to add', 'sync_mode' => 'live',
                        'keep_focus_on_submit' => true])
                    ->on('change', $text('note'))
                    ->on('submit', function (array $e) use (&$s) {
                        $s['notes'][] = (string) ($e['text'] ?? '');
                        $s['note'] = '';
                    }),
                Node::make('outlined_text_input', 13)->layout(['width' => 'fill'])
                    ->props(['label' => 'Password', 'value' => $s['password'], 'secure' => true, 'sync_mode' => 'blur'])
                    ->on('change', $text('password')),
                Node::make('toggle', 14)->layout(['width' => 'fill'])
                    ->props(['label' => 'Remember me', 'value' => $s['remember']])
                    ->on('change', $flag('remember')),
                Node::make('checkbox', 15)
                    ->props(['label' => 'I accept the terms', 'value' => $s['terms']])
                    ->on('change', $flag('terms')),
                Node::make('button', 16)->layout(['width' => 'fill'])
                    ->props(['label' => 'Sign in', 'variant' => 'primary', 'size' => 'lg', 'loading' => $s['signing_in']])
                    ->onPress(function () use (&$s) { $s['signing_in'] = true; }),
                Node::make('text', 17)->props(['text' => count($s['notes']).' notes', 'color' => '#6B7280']),
            );
    }
}
