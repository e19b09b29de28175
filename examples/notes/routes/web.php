<?php

use App\Http\Controllers\NativeController;
use App\Http\Controllers\NoteController;
use Illuminate\Auth\GenericUser;
use Illuminate\Support\Facades\Auth;
use Illuminate\Support\Facades\Cookie;
use Illuminate\Support\Facades\Route;

Route::get('/', [NoteController::class, 'index']);
// The notes page under its own name too, so that a link into the app
// (ferro://notes) opens it.
Route::get('/notes', [NoteController::class, 'index']);
Route::post('/notes', [NoteController::class, 'store']);
Route::get('/notes.json', [NoteController::class, 'json']);
Route::post('/upload', [NoteController::class, 'upload']);
Route::post('/jobs/ping', [NoteController::class, 'ping']);

// The native start screen (the bundle lists it among its native routes).
// Its request stays open while the screen shows: reach it as the app's
// start path, not by a link from a web page.
Route::get('/native', [NativeController::class, 'start']);

Route::redirect('/go-home', '/');
Route::get('/external', function () {
    return redirect()->away('https://example.org/');
});

// Per-visitor state that must never reach another visitor: a queued cookie
// and an in-memory signed-in user.
Route::get('/theme/{name}', function (string $name) {
    Cookie::queue('theme', $name, 60);

    return response()->json(['theme' => $name]);
})->where('name', '[a-z]+');

Route::get('/as/{id}', function (int $id) {
    Auth::setUser(new GenericUser(['id' => $id, 'name' => "user$id"]));

    return response()->json(['user' => Auth::id()]);
})->whereNumber('id');

Route::get('/whoami', function () {
    return response()->json(['user' => Auth::id()]);
});

// An error page of the app's own making.
Route::get('/forbidden', function () {
    abort(403);
});
