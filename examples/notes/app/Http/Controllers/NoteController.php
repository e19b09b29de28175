<?php

namespace App\Http\Controllers;

use App\Jobs\PingJob;
use App\Models\Note;
use Illuminate\Http\Request;

class NoteController extends Controller
{
    public function index(Request $request)
    {
        $visits = $request->session()->get('visits', 0) + 1;
        $request->session()->put('visits', $visits);

        return view('home', [
            'visits' => $visits,
            'notes' => Note::orderByDesc('id')->limit(50)->get(),
        ]);
    }

    public function store(Request $request)
    {
        $data = $request->validate([
            'title' => 'required|string|max:200',
            'body' => 'nullable|string|max:10000',
        ]);

        Note::create($data);

        return redirect('/')->with('status', 'Note saved.');
    }

    public function json()
    {
        $notes = Note::orderBy('id')->get(['id', 'title', 'body', 'created_at']);

        return response()->json(['count' => $notes->count(), 'notes' => $notes]);
    }

    public function upload(Request $request)
    {
        $request->validate(['file' => 'required|file|max:20480']);

        $file = $request->file('file');
        $name = $file->getClientOriginalName();
        $size = $file->getSize();
        $stored = $file->storeAs('uploads', basename($name), 'local');

        return response()->json([
            'name' => $name,
            'size' => $size,
            'path' => $stored,
        ]);
    }

    public function ping(Request $request)
    {
        $tag = (string) $request->input('tag', 'ping');
        PingJob::dispatch($tag);

        return response()->json(['queued' => $tag], 202);
    }
}
