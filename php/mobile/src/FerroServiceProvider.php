<?php

namespace Ferro\Mobile;

use Illuminate\Http\Request;
use Illuminate\Support\Facades\Route;
use Illuminate\Support\ServiceProvider;

/**
 * The host's side of the app: the endpoint that the page scripts post the
 * host's events to. Each event reaches the app's listeners by its name, with
 * its payload as the one argument; nothing of the request picks a class to
 * build or a method to call.
 */
class FerroServiceProvider extends ServiceProvider
{
    public const EVENTS_PATH = '/_ferro/api/events';

    public function boot(): void
    {
        if ($this->app->routesAreCached()) {
            return;
        }
        Route::post(self::EVENTS_PATH, function (Request $request) {
            $event = $request->input('event');
            if (!is_string($event) || $event === '') {
                return response()->json(['error' => 'an event name is required'], 422);
            }
            $payload = $request->input('payload');
            event($event, [is_array($payload) ? $payload : []]);
            return response()->json(['ok' => true, 'event' => $event]);
        })->name('ferro.events');
    }
}
